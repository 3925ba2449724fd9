// The password prompt (dialog 400), shown before a run, never during one.
#pragma once

// True when the run may start: the archive is not encrypted, or a password
// was entered (it is in Sfx.Password); false when the user cancelled.
bool AskPasswordBeforeRun();
