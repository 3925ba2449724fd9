// The string table: message numbers and the loader.
#pragma once
#include <stdint.h>

// Message numbers used by the code.
enum : uint32_t {
    MSG_INCOMPLETE = 1000,
    MSG_INSERT_DISK = 1001,
    MSG_INSERT_LAST_DISK = 1002,
    MSG_DISK_MISSING = 1004,
    MSG_NO_PASSWORD = 1005,
    MSG_BAD_PASSWORD = 1006,
    MSG_KEYWORD_NOAUTO = 1007,
    MSG_SETUP = 1008,
    MSG_KEYWORD_AUTO = 1013,
    MSG_NEEDS_WIN95 = 1014,
    MSG_ABORT_PROMPT = 1021,
    MSG_UNZIP_ABORTED = 1023,
    MSG_OVERWRITE_PROMPT = 1026,
    MSG_NO_FOLDER = 1027,
    MSG_FILES_UNZIPPED = 1031,
    MSG_INSTRUCTION = 1032,
    MSG_UTILITY_NOT_FOUND = 1038,
    MSG_CANT_CREATE_FILE = 1044,
    MSG_UNSUPPORTED_METHOD = 1045,
    MSG_BAD_CRC = 1046,
    MSG_INVALID_HEADER = 1047,
    MSG_CANT_CREATE_FOLDER = 1048,
    MSG_UNZIPPING = 1050,
    MSG_WRITE_ERROR = 1051,
    MSG_READ_ERROR = 1052,
    MSG_IO_ERROR = 1053,
    MSG_HELP = 1054,
    MSG_DAMAGED = 1055,
    MSG_ABOUT = 1060,
    MSG_INVALID_DRIVE = 1062,
    MSG_BROWSE_TITLE = 1065,
    MSG_TEMP = 1066,
    MSG_NAME_TOO_LONG = 1067,
    MSG_THIS_FILE = 1068,
    MSG_NO_PRIVATE_FOLDER = 1070,
    MSG_BAD_SIZE = 1071,
    MSG_BAD_DATA = 1072,
    MSG_PRIVATE_FOLDER_NAMES = 1073,
    MSG_CAPTION = 2000,
    MSG_REPORT_SAVED = 2001,
    MSG_HEADER_CORRUPT = 2002,
    MSG_NO_MEMORY = 2003,
    MSG_INTERNAL_ERROR = 2004,
    MSG_REPORT_DATE = 2005,
    MSG_REPORT_MODULE = 2006,
    MSG_REPORT_OS_VERSION = 2007,
    MSG_REPORT_NT = 2008,
    MSG_REPORT_95 = 2010,
    MSG_REPORT_MEMORY_LOAD = 2012,
    MSG_REPORT_TOTAL_PHYS = 2013,
    MSG_REPORT_AVAIL_PHYS = 2014,
    MSG_REPORT_TOTAL_VIRTUAL = 2015,
    MSG_REPORT_AVAIL_VIRTUAL = 2016,
};

// Text number id from the string table, in the ring of five result buffers;
// never null.
const char* LoadMessage(uint32_t id);

// Bounded formatting; -1 when the text and its terminator do not fit.
int FormatText(char* out, int size, const char* format, ...);
