// Placeholder until this routine family is written.
#include "matching/parent_search.h"
int32_t FindParentBlock(const ParentSearchRequest*, ParentSearchResult* r) { r->cost = -1; return 1; }
int32_t DefaultSearchRange(int32_t n) { return n >> 1; }
int32_t DefaultMappingIterations(int32_t) { return 0; }
