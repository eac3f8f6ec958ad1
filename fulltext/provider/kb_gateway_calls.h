// The gateway calls of attached knowledge-base files (KbGatewayOps of the
// query layer) over the gateway client.
#ifndef FULLTEXT_PROVIDER_KB_GATEWAY_CALLS_H_
#define FULLTEXT_PROVIDER_KB_GATEWAY_CALLS_H_

// Installs them in the query layer; at start-up, once per process.
void KbGatewayCallsInstall();

#endif  // FULLTEXT_PROVIDER_KB_GATEWAY_CALLS_H_
