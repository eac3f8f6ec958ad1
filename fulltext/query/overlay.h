// Overlay knowledge bases: an in-memory layer over another knowledge base.
// Reads fall through to the base until a node or link is first changed; then
// its record is copied into the overlay and the copy is used. The base is
// never written through an overlay.
#ifndef FULLTEXT_QUERY_OVERLAY_H_
#define FULLTEXT_QUERY_OVERLAY_H_

#include "fulltext/query/kb.h"
#include "fulltext/runtime/gsv.h"

inline constexpr int kMsgOverlayNew = -30678;            // (base slot)
inline constexpr int kMsgOverlayNoSlot = -30688;         // (attribute name)
inline constexpr int kMsgOverlayIndexBuild = -30676;     // (node)
inline constexpr int kMsgOverlayIndexUnusable = -30675;  // (node)
inline constexpr int kMsgOverlayIndexText = -30673;      // (node)
inline constexpr int kMsgTpcNodeRows = -30687;
inline constexpr int kMsgTpcLinkRows = -30686;
inline constexpr int32_t kTpcMaxNodeRows = 20000;
inline constexpr int32_t kTpcMaxLinkRows = 32000;

int OverlayNew(Gsv* gsv, Kb** out, Kb* base, uint32_t flags);
void OverlayFree(Gsv* gsv, Kb* kb);
// 1 when the node's overlay holds its record with the changed flag (bit 4).
int TpcNodeIsChanged(Gsv* gsv, TpcNodeId node);

// The operations every kind shares, over the kind's own operations.
int KbCommonNodeDelete(Gsv* gsv, Kb* kb, TpcNodeId node, int depth);
int KbCommonLinkCreate(Gsv* gsv, Kb* kb, TpcLinkId* link, TpcNodeId parent, TpcNodeId child, int position);
int KbCommonLinkRemove(Gsv* gsv, Kb* kb, TpcLinkId link);

#endif  // FULLTEXT_QUERY_OVERLAY_H_
