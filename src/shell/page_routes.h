#pragma once
#include "http/router.h"

// The page at "/" (and every path nobody else claims), its fonts under "/fonts/"
// and its script modules under "/js/".
void registerPageRoutes(Router& router);
