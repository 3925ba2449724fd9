/*
 * Gives the shared hook table its storage.
 */
#include "unzip/run_hooks.h"

// Static storage starts zeroed, so unset hooks are null and skipped.
RunHooks Hooks;
