#pragma once
#include "shell/router.h"

// The page at "/" (and every path nobody else claims) and its fonts under "/fonts/".
void registerPageRoutes(Router& router);
