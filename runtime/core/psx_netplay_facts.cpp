#include "psx_netplay_facts.h"

namespace {
PsxNetplayQueries s_queries;
}

int psx_netplay_active(void) { return g_psx_netplay_active; }

void psx_netplay_set_queries(const PsxNetplayQueries *queries) { s_queries = queries ? *queries : PsxNetplayQueries{}; }
const PsxNetplayQueries *psx_netplay_queries(void) { return &s_queries; }
