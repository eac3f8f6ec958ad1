// The query layer's side of access objects: topic nodes, operators and value
// arrays handed to the storage kernel, and the access classes registered.
#ifndef FULLTEXT_QUERY_ACCESS_QUERY_H_
#define FULLTEXT_QUERY_ACCESS_QUERY_H_

// Installs the services (AccessSetNodeOps), the access classes of the
// collection layer and the named descriptors' access operations. Repeated
// calls do nothing more.
void AccessQueryInstall();

#endif  // FULLTEXT_QUERY_ACCESS_QUERY_H_
