// The container at start-up: the program file as the archive, its integrity,
// the extraction blocks, the payload header's texts and the end record.
#include "container/payload_header.h"

#include <string.h>

#include "container/crc32.h"
#include "container/payload_extension.h"
#include "container/run_setup.h"
#include "container/volumes.h"
#include "diag/error_path.h"
#include "diag/messages.h"
#include "paths/path_functions.h"
#include "state/sfx_state.h"

// The last three bytes of each signature; "P" is put in front at run time
// through a volatile byte so that the program image holds none of them whole.
// The zero in front of each keeps a "P" stored before the table from
// completing the first one.
static const uint8_t SignatureTails[SIG_COUNT][4] = {
    {0, 0x4B, 0x03, 0x04}, {0, 0x4B, 0x01, 0x02}, {0, 0x4B, 0x05, 0x06},
    {0, 0x4B, 0x05, 0x05}, {0, 0x4B, 0x30, 0x30}, {0, 0x4B, 0x07, 0x08},
};
// In the read-only data by name: GCC gives a volatile constant writable data.
static const volatile uint8_t SignatureLead __attribute__((section(".rdata$sfxsig"))) = 'P';

static void AssembleSignatures() {
    for (int i = 0; i < SIG_COUNT; i++) {
        volatile uint8_t* signature = Sfx.ZipSignatures[i];
        signature[0] = SignatureLead;
        signature[1] = SignatureTails[i][1];
        signature[2] = SignatureTails[i][2];
        signature[3] = SignatureTails[i][3];
    }
}

// A private copy holds the program only: its file ends at ZipStart. Then
// the payload header and the archive are read from the started file, opened
// as the program file is (nobody may write it while it is open), and the
// integrity check covers the same bytes as in the started file itself. A
// program file that holds its archive (run in place, or a copy of the whole
// file) is read itself.
static void OpenArchiveFile(SfxArchive* archive) {
    archive->File = PfOpenRead(Sfx.ProgramPath, SFX_SHARE_DENY_WRITE);
    if (archive->File == SFX_FILE_ERROR) {
        archive->File = SFX_NO_FILE;
        ReportMessage(MSG_HEADER_CORRUPT);
    }
    uint32_t zipStart = SfxRecord.ZipStart;
    char started[SFX_PATH_FIELD];
    int32_t size = PfSeek(archive->File, 0, SFX_SEEK_END);
    if (zipStart == 0 || size < 0 || (uint32_t)size > zipStart || !StartedProgramPath(started, sizeof started))
        return;
    PfClose(archive->File);
    archive->File = PfOpenRead(started, SFX_SHARE_DENY_WRITE);
    if (archive->File == SFX_FILE_ERROR) {
        archive->File = SFX_NO_FILE;
        ReportMessage(MSG_HEADER_CORRUPT);
    }
}

static uint32_t ReadLittle32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

// The block goes back before the report: the jump does not return here.
[[noreturn]] static void FailIntegrity(uint8_t* block) {
    PfGlobalFree(block);
    ReportMessage(MSG_HEADER_CORRUPT);
}

static void CheckIntegrity(SfxFile file, uint32_t length, uint32_t expected, const volatile uint8_t* magic) {
    uint8_t* block = (uint8_t*)PfGlobalAllocZero(length ? length : 1);
    if (!block) ReportMessage(MSG_NO_MEMORY);
    if (PfSeek(file, 0, SFX_SEEK_SET) != 0 || length == 0 || (uint32_t)PfRead(file, block, length) != length)
        FailIntegrity(block);

    uint8_t want[SFX_MAGIC_SIZE];
    for (int i = 0; i < SFX_MAGIC_SIZE; i++) want[i] = magic[i];
    uint32_t at = 0;
    bool found = false;
    for (; length >= SFX_MAGIC_SIZE && at <= length - SFX_MAGIC_SIZE; at++) {
        if (memcmp(block + at, want, SFX_MAGIC_SIZE) == 0) {
            found = true;
            break;
        }
    }
    // The CRC field itself lies behind the magic and must be inside the range.
    if (!found || at + SFX_MAGIC_SIZE + 4 > length) FailIntegrity(block);
    memset(block + at + SFX_MAGIC_SIZE, 0, 4);

    uint32_t start = 0;
    if (SfxRecord.StubFlags & SFX_CRC_AFTER_HEADERS) {
        if (length < PE_DOS_HEADER_SIZE) FailIntegrity(block);
        uint32_t peOffset = ReadLittle32(block + PE_NEW_HEADER_FIELD);
        // A PE header that puts the range's start beyond its end is damage.
        if (peOffset > length || length - peOffset < SFX_PE_HEADERS_SIZE) FailIntegrity(block);
        start = peOffset + SFX_PE_HEADERS_SIZE;
    }
    if (Crc32(0, block + start, length - start) != expected) FailIntegrity(block);
    PfGlobalFree(block);
}

// Copies one zero-ended text of the header into field (room for limit
// characters); returns the start of the next text. A text that runs past the
// header or its limit is outside the format.
static const char* TakeText(const char* text, const char* end, char* field, int limit) {
    const char* stop = (const char*)memchr(text, 0, end - text);
    if (!stop || stop - text > limit) ReportMessage(MSG_HEADER_CORRUPT);
    if (field) memcpy(field, text, stop - text + 1);
    return stop + 1;
}

static void ReadHeaderTexts(SfxFile file) {
    SfxState& sfx = SfxInRegister();
    uint32_t offset = SfxRecord.HeaderOffset;
    if (offset == 0) return;
    uint32_t zipStart = SfxRecord.ZipStart;
    if (zipStart < offset || zipStart - offset > SFX_HEADER_MAX) ReportMessage(MSG_HEADER_CORRUPT);
    uint32_t length = zipStart - offset;
    if ((uint32_t)PfSeek(file, (int32_t)offset, SFX_SEEK_SET) != offset) ReportMessage(MSG_HEADER_CORRUPT);
    char header[SFX_HEADER_MAX + 1];
    if ((uint32_t)PfRead(file, header, length) != length) ReportMessage(MSG_HEADER_CORRUPT);
    const char* end = header + length;

    const char* text = TakeText(header, end, sfx.TargetFolder, SFX_FOLDER_MAX);
    text = TakeText(text, end, NULL, SFX_HEADER_MAX);
    char prompt[SFX_PROMPT_BUFFER];
    text = TakeText(text, end, prompt, SFX_PROMPT_MAX);
    if (prompt[0]) {
        sfx.StartupPrompt = (char*)PfAllocZero(SFX_PROMPT_BUFFER);
        if (!sfx.StartupPrompt) ReportMessage(MSG_NO_MEMORY);
        memcpy(sfx.StartupPrompt, prompt, strlen(prompt) + 1);
    } else {
        sfx.StartupPrompt = NULL;
    }
    char title[SFX_TITLE_BUFFER];
    text = TakeText(text, end, title, SFX_TITLE_MAX);
    if (SfxRecord.StubFlags & SFX_HAS_TITLE) memcpy(sfx.TitleText, title, strlen(title) + 1);
    text = TakeText(text, end, sfx.InfoText, SFX_INFO_MAX);
    ReadPayloadExtension(text, end);
}

static void CheckEndRecord(const SfxArchive* archive) {
    uint32_t offset = SfxRecord.EndRecordOffset;
    if (archive->Spanned || offset == 0) return;
    uint8_t signature[4];
    if ((uint32_t)PfSeek(archive->File, (int32_t)offset, SFX_SEEK_SET) != offset ||
        PfRead(archive->File, signature, 4) != 4 ||
        (memcmp(signature, Sfx.ZipSignatures[SIG_END_RECORD], 4) != 0 &&
         memcmp(signature, Sfx.ZipSignatures[SIG_DIGITAL_SIGNATURE], 4) != 0))
        ReportMessage(MSG_DAMAGED);
}

void ReadPayloadHeader(SfxRun* run) {
    SfxArchive* archive = &run->Archive;
    AssembleSignatures();
    BuildCrcTable();
    OpenArchiveFile(archive);
    if (SfxRecord.IntegrityCrc != 0)
        CheckIntegrity(archive->File, SfxRecord.ZipStart, SfxRecord.IntegrityCrc, SfxRecord.Magic);
    archive->Spanned = (SfxRecord.StubFlags & SFX_SPANNED) ? 1 : 0;
    archive->ExeNamedVolumes = (SfxRecord.StubFlags & SFX_EXE_VOLUMES) ? 1 : 0;
    if (!AllocateRunBuffers(run)) ReportMessage(MSG_NO_MEMORY);
    if (archive->Spanned) OpenVolume(run, 1, true);
    ReadHeaderTexts(archive->File);
    CheckEndRecord(archive);
}
