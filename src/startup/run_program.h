// After a complete unzip: the program of the payload extension, started
// from the target folder, and the private temporary folder the files may
// have gone to.
#pragma once

// Makes the private folder under the temporary folder that the files go
// to (Sfx.TargetFolder, without its trailing separator) and puts its path
// into folder; it is held as in use until RemoveTempTarget. False, after
// message 1070, when none could be made.
bool PrepareTempTarget(char* folder, int size);
// Lets the folder go and removes it with everything in it.
void RemoveTempTarget(const char* folder);
// Message 1076: the run did not unzip every file, the program stays unstarted.
void TellProgramNotStarted();
// Starts Sfx.RunProgram where the run wrote it, by its full path, with the
// target folder as its working folder, and waits for it. True with its exit
// code when it ran; false after a message naming it when it could not be
// started or would have run from outside the target folder.
bool RunUnzippedProgram(unsigned long* exitCode);
