// Answers this process's own message boxes from a second thread, so that
// module tests can run code that shows boxes and check what was shown.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct SeenBox {
    std::string Caption;
    std::string Text;
};

class BoxWatcher {
public:
    explicit BoxWatcher(int answer = IDOK);
    ~BoxWatcher();
    std::vector<SeenBox> Boxes();

private:
    static DWORD WINAPI Run(void* self);
    HANDLE thread_;
    volatile bool stop_ = false;
    int answer_;
    CRITICAL_SECTION lock_;
    std::vector<SeenBox> boxes_;
};
