// Spanned sets: a finished self-extractor cut into the volumes of a set of
// removable disks, and the set read back whole for --verify.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

// "1457664", "720K", "1M" (K and M are 1024 and 1048576); 0 when the text
// is not a size.
uint64_t ParseSpanSize(const std::string& text);

// What the writing of a set made, and only that: the files, then the
// folders they are in.
struct WrittenSet {
    std::vector<std::string> Files, Folders;
};

// Refuses, before any work, a first disk folder (or its label) that is
// there already: a set is written only into folders it makes.
void CheckSpanFolders(const std::string& output);

// wholeImage: the file of the whole self-extractor as WriteSfx made it, with
// SFX_SPANNED (and SFX_EXE_VOLUMES) in its record; it is removed. Writes
// OUT.disk1/ ... beside output (OUT is output without its extension), each
// with its volume, and beside each folder OUT.diskN.label holding the disk's
// label (the text of Wine's .windows-label). A disk folder or label that is
// there already is refused before any is written; on a failure what was
// written is removed.
WrittenSet WriteSpannedSet(const std::string& output, const std::string& wholeImage, uint64_t volumeSize);
// The name of the whole image's file beside output.
std::string WholeImagePath(const std::string& output);

// A spanned set read back from the path of disk 1's program file: the
// volumes joined into the one archive they were cut from (the offsets of
// the central directory count in that joined form), and the disks for the
// native engine's simulated drive.
struct SpannedSet {
    bool Spanned = false;
    std::vector<uint8_t> Joined;
    std::vector<std::string> Folders, Labels;
};
SpannedSet ReadSpannedSet(const std::string& program);
// Puts the set's disks into the native engine's simulated drive (disk 1
// first); none for a set that is not spanned.
void SimulateDrive(const SpannedSet& set, const std::string& program);
// Disk 1's program file of the set written for output, and the removal of
// what the writing made (after a failed check): a folder that holds anything
// else stays.
std::string SpannedProgramPath(const std::string& output);
void RemoveSpannedSet(const WrittenSet& set);
