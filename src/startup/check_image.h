#pragma once
// True when the program file's PE header carries the record's ExpectedEntryPoint.
bool CheckImage();
