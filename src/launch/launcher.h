// Hands the archive over to the installed archive utility.
#pragma once

// True when the utility was started; the dialog then ends.
bool RunUtility();
