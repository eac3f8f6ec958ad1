// The thesaurus and standard knowledge-base gateways, "QuarryKBThesGateway"
// over a thesaurus database and "QuarryKBStdGateway" over a system topic set.
// Both present the table "KB" with NAME and EXPANSION (kb_table.h), read
// only; the simple knowledge-base gateway lives with the storage layer.
#ifndef FULLTEXT_QUERY_KB_GATEWAYS_H_
#define FULLTEXT_QUERY_KB_GATEWAYS_H_

// Buffers the expansions are rendered into (bytes).
inline constexpr int kThesExpansionBuffer = 4096;
inline constexpr int kStdExpansionBuffer = 16384;
// Rows a standard browse gives at most.
inline constexpr int kStdBrowseMax = 256;
// Seconds between two refresh checks of a standard session.
inline constexpr int kStdRefreshSeconds = 30;

// The gateways' entry tables (class "Qgw").
extern void* const kThesGatewayTable[];
extern void* const kStdGatewayTable[];

// Installs both tables in the built-in gateway list; at start-up, before a
// task makes its gateway registry.
void KbGatewaysInstall();

#endif  // FULLTEXT_QUERY_KB_GATEWAYS_H_
