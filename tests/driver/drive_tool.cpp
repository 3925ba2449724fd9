// drive_tool: puts a "disk" into a simulated removable drive of Wine, or
// takes it out, through Wine's mount manager. Wine reads a drive's label
// (the ".windows-label" file in its root folder) when the drive is defined,
// so changing the disk while a program runs means defining the letter anew.
//
//   drive_tool set LETTER: UNIXFOLDER   the drive shows that folder (a disk)
//   drive_tool eject LETTER:            no disk: the drive has no root folder
//   drive_tool label LETTER:            prints the drive type and the label
//                                       as a program sees them
//
// Exit code 0 on success, 1 when the mount manager refused, 2 bad usage.
#include <windows.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Wine's own request layout (dlls/mountmgr.sys); mingw's ddk/mountmgr.h
// carries an older one, so it is declared here.
struct UnixDriveRequest {
    ULONG size;
    ULONG type;
    ULONG fsType;
    DWORD serial;
    ULONGLONG unixDev;
    WCHAR letter;
    USHORT mountPointOffset;
    USHORT deviceOffset;
    USHORT labelOffset;
};
static_assert(sizeof(UnixDriveRequest) == 32, "Wine's mountmgr_unix_drive is 32 bytes");

const DWORD kDefineUnixDrive = CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);

int Usage() {
    fprintf(stderr, "usage: drive_tool set LETTER: UNIXFOLDER | drive_tool eject LETTER:\n");
    return 2;
}

bool Define(wchar_t letter, UINT type, const char* unixFolder, bool quiet = false) {
    size_t pathBytes = unixFolder ? strlen(unixFolder) + 1 : 0;
    std::vector<char> buffer(sizeof(UnixDriveRequest) + pathBytes);
    UnixDriveRequest* r = reinterpret_cast<UnixDriveRequest*>(buffer.data());
    r->size = (ULONG)buffer.size();
    r->type = type;
    r->letter = letter;
    if (unixFolder) {
        r->mountPointOffset = sizeof(UnixDriveRequest);
        memcpy(buffer.data() + sizeof(UnixDriveRequest), unixFolder, pathBytes);
    }
    HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (manager == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "drive_tool: cannot open the mount manager (error %lu)\n", GetLastError());
        return false;
    }
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(manager, kDefineUnixDrive, buffer.data(), (DWORD)buffer.size(), nullptr, 0,
                              &returned, nullptr);
    DWORD error = GetLastError();
    CloseHandle(manager);
    if (!ok && !quiet) fprintf(stderr, "drive_tool: the mount manager refused (error %lu)\n", error);
    return ok != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || strlen(argv[2]) != 2 || argv[2][1] != ':') return Usage();
    char c = argv[2][0] | 0x20;
    if (c < 'a' || c > 'z') return Usage();
    wchar_t letter = (wchar_t)c;
    if (strcmp(argv[1], "set") == 0 && argc == 4) {
        // Out with the old disk first: defining a letter that is defined
        // already keeps the volume Wine knows, label included. An empty
        // drive refuses this; that is fine.
        Define(letter, DRIVE_NO_ROOT_DIR, nullptr, true);
        return Define(letter, DRIVE_REMOVABLE, argv[3]) ? 0 : 1;
    }
    if (strcmp(argv[1], "eject") == 0 && argc == 3) return Define(letter, DRIVE_NO_ROOT_DIR, nullptr) ? 0 : 1;
    if (strcmp(argv[1], "label") == 0 && argc == 3) {
        char root[4] = {c, ':', '\\', 0};
        char label[MAX_PATH + 1] = "";
        BOOL ok = GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
        printf("type=%u label=%s%s\n", GetDriveTypeA(root), ok ? "" : "(none)", ok ? label : "");
        return 0;
    }
    return Usage();
}
