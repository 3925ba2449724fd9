// Answers the message boxes that the calling thread shows, so that module
// tests can run code that shows boxes and check what was shown.
//
// A CBT hook of the thread records each box when it is activated, before
// anything can answer it, and only then posts the answer. The code under
// test shows its boxes synchronously (MessageBoxA returns once the box has
// closed), so when that code returns the record is complete: no waiting,
// and an empty record means that no box was shown. A box the hook never saw
// could not be answered either, and would hang the test rather than pass it.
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
    std::vector<SeenBox> Boxes() const { return boxes_; }

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wp, LPARAM lp);
    HHOOK hook_;
    int answer_;
    BoxWatcher* previous_;
    std::vector<SeenBox> boxes_;
};
