// Every result code of the error path, in one table per kind.
#pragma once

// Values of the jump to the recovery point, and RunExtraction's result.
//   0  RUN_DONE        the run went through (setjmp's first return)
//   1  RUN_CANCELLED   Cancel at the overwrite prompt: no message
//   2  RUN_FAILED      an error was reported, or the user aborted
enum RunResult { RUN_DONE = 0, RUN_CANCELLED = 1, RUN_FAILED = 2 };

// Exit codes of the process. Every interactive end is 0, whatever happened,
// but for a file with a program to run that unzipped nothing (5); in
// automatic mode a run that did not unzip everything is not.
//   0  SFX_EXIT_OK             unzipped everything (automatic), or an interactive end
//   1  SFX_EXIT_REFUSED        a ".local" redirection was found, or an internal error
//   2  SFX_EXIT_RUN_FAILED     the run ended after an error message or the user's abort
//   3  SFX_EXIT_RUN_CANCELLED  the run ended at Cancel in the overwrite prompt
//   4  SFX_EXIT_FILES_SKIPPED  the run went through, but No was answered to a prompt
//   5  SFX_EXIT_NO_RUN         no run ended: a refusal at start-up, or the dialog closed first
//   6  SFX_EXIT_NOT_STARTED    every file was unzipped, but the program to run after it could not be started
//   7  SFX_EXIT_WRONG_PASSWORD the password from -PASSWORDFILE= did not fit an entry: no message, the run ended
// When that program ran, the process ends with its exit code instead.
enum ExitCode {
    SFX_EXIT_OK = 0,
    SFX_EXIT_REFUSED = 1,
    SFX_EXIT_RUN_FAILED = 2,
    SFX_EXIT_RUN_CANCELLED = 3,
    SFX_EXIT_FILES_SKIPPED = 4,
    SFX_EXIT_NO_RUN = 5,
    SFX_EXIT_NOT_STARTED = 6,
    SFX_EXIT_WRONG_PASSWORD = 7,
};

// Read errors, shown in angle brackets after message 1052.
//   1  a stored name, or another read of exact size
//   2  entry data
//   3  a local header, also on the next volume of a spanned set
//   4  a local header
//   6  a central directory header
//   7  the end record
//   8  a signature, also on the next volume of a spanned set
//   9  a signature
//  14  an encryption header
enum ReadErrorCode {
    READ_ERR_NAME = 1,
    READ_ERR_DATA = 2,
    READ_ERR_LOCAL_HEADER_SPANNED = 3,
    READ_ERR_LOCAL_HEADER = 4,
    READ_ERR_CENTRAL_HEADER = 6,
    READ_ERR_END_RECORD = 7,
    READ_ERR_SIGNATURE_SPANNED = 8,
    READ_ERR_SIGNATURE = 9,
    READ_ERR_ENCRYPTION_HEADER = 14,
};

// Results of the Deflate decoder (Inflate and the block it failed in).
//   0  INFLATE_OK          every block decoded, the last one marked last
//   1  INFLATE_BAD_DATA    an invalid or incomplete code, the data ended
//                          inside a block, a stored length whose complement
//                          does not match, or code counts out of range
//   2  INFLATE_BAD_BLOCK   block type 3, or an over-subscribed code
enum InflateResult { INFLATE_OK = 0, INFLATE_BAD_DATA = 1, INFLATE_BAD_BLOCK = 2 };

// What a code's lengths make (the decoder's CheckCode). An incomplete set is accepted only where the
// format allows it (a single distance code, the fixed distance codes); the
// decoder otherwise passes it on as INFLATE_BAD_DATA, over-subscribed as
// INFLATE_BAD_BLOCK: the two tables share their values.
//   0  TABLE_COMPLETE
//   1  TABLE_INCOMPLETE    unused patterns remain (they decode as invalid)
//   2  TABLE_INVALID       over-subscribed, a length over 16, or too many symbols
enum TableResult { TABLE_COMPLETE = 0, TABLE_INCOMPLETE = 1, TABLE_INVALID = 2 };
static_assert((int)TABLE_INCOMPLETE == (int)INFLATE_BAD_DATA && (int)TABLE_INVALID == (int)INFLATE_BAD_BLOCK,
              "table results pass through as decoder results");
