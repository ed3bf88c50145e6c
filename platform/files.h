// Files as the door sees them: DOS-style names resolved onto the Linux file system,
// text lines, fixed-size records, whole-file atomic replace and one-write log appends.
// Every failure throws DoorError with the trap's code (53, 76, 70, 64, 57, 61, 62, ...).
//
// A BBS directory may be shared with other accounts (the BBS, door accounts, other nodes),
// so every writer here: never writes through a symbolic link (75 "Path/File access
// error", nothing written); holds an fcntl write lock on the range it writes, waiting a
// bounded time for another process's lock (then 70; a file system without locks is
// written unlocked and named once a session in the system log); and a replaced file keeps
// its owner, group and mode, or is written in place instead. Every reader follows a
// symbolic link only when this process's user or root made it (else 75), as the matcher
// takes only such links.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallix {

// Resolves a DOS-style name: '\' separates like '/'; "X:" stands for the directory in the
// environment variable TALLIX_DRIVE_X (none set: 76); each component that does not exist as
// written is matched case-insensitively against its directory's entries. A component that
// matches nothing is kept as written (so a created file takes the name as written). A
// symbolic link owned by another user (neither this process's user nor root) is never
// taken as a match: a link planted beside a file does not stand in for it.
// Throws 76 when a directory on the way is missing, 64 for an empty or invalid name.
std::string resolve_path(std::string_view dos_name);

// The start of a name (with '/' separators): the directory its drive letter stands for,
// without a trailing '/' (76 when none is set), "/" for an absolute name, "" for a name
// relative to the current directory; and the rest of the name after the drive.
struct DriveSplit {
  std::string root;
  std::string rest;
};
DriveSplit split_drive(std::string_view name);

// One component of a name resolved in `dir` ("" the current directory): the entry as
// written, else the one equal to it but for case, else (only for the `last` component,
// a file to be created) the name as written. Returns `dir` joined with it. Throws 76 when a
// component before the last is missing or no directory, 70 when `dir` cannot be searched.
std::string resolve_component(const std::string& dir, const std::string& part, bool last);

// A file open for reading: every read is of the file that was opened, whatever becomes of
// its name meanwhile. The descriptor closes with the value.
class OpenedFile {
 public:
  OpenedFile(int fd, std::string path);  // takes the descriptor over
  ~OpenedFile();
  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile& operator=(OpenedFile&& other) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;

  // The name as resolved when it was opened.
  const std::string& path() const { return path_; }
  // The size now, in bytes.
  int64_t size() const;
  // What is left to read: for a file just opened, the whole content. Throws 57 / ...
  std::string read_rest();
  // Record `record_number` (from 1) of `record_size` bytes, as read_record reads it.
  std::vector<uint8_t> read_record(size_t record_size, int64_t record_number) const;

 private:
  int fd_;
  std::string path_;
};

// Opens a file to read as every reader here does, with their failures (53 / 76 / 70 / 75,
// 75 for a directory). A FIFO opens without waiting for a writer.
OpenedFile open_to_read(std::string_view dos_name);

// The one open of a file that must be a plain file (a drop file): the name is resolved
// once, opened once without blocking and the opened descriptor examined. Nothing is
// returned wherever file_exists answers false (missing, a directory, a FIFO, a device, no
// read access, a name that does not resolve); a name holding a NUL is looked up as far as
// the NUL, and is refused (64) when that names a file. Links are taken as every reader
// takes them: one of another user on the way to a plain file is refused (75).
std::optional<OpenedFile> open_regular_file(std::string_view dos_name);

// Reads a whole text file as lines (CR LF or LF; a Ctrl-Z ends the file). At most
// max_lines lines are returned. Throws 53 / 76 / 70 / ...
std::vector<std::string> read_text_lines(std::string_view dos_name, size_t max_lines = SIZE_MAX);

// The whole content of a file, as bytes. Throws 53 / 76 / 70 / 75 / ...
std::string read_whole_file(std::string_view dos_name);

// Splits file content into lines as read_text_lines does: CR LF or LF ends a line, the first
// Ctrl-Z ends the content, a last line without a line end is still a line, and the last line
// end does not start another (empty) line.
std::vector<std::string> split_text_lines(std::string_view data, size_t max_lines = SIZE_MAX);

// Size of a file in bytes; throws when it cannot be opened (75 for a directory).
int64_t file_size(std::string_view dos_name);

// Reads record `record_number` (from 1) of `record_size` bytes. A record that lies
// beyond the end, or is cut short, throws 62. Throws 63 for a record number below 1.
std::vector<uint8_t> read_record(std::string_view dos_name, size_t record_size,
                                 int64_t record_number);
// Writes the record in place at its offset (the file must exist unless `create`), leaving
// every other byte of the file as it was, under a lock on the record's bytes. Fewer bytes
// than record_size leave the rest of the record as it was; more throw 50 "FIELD overflow".
void write_record(std::string_view dos_name, size_t record_size, int64_t record_number,
                  const std::vector<uint8_t>& bytes, bool create = false);

// Rewrites record `record_number` of an existing file in place: under a lock on the
// record's bytes, the record as the file holds it now is read and handed to `merge`, whose
// result (record_size bytes, else 50) is written before the lock is released. A record
// beyond the end throws 62, as for read_record.
using RecordMerge = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& current)>;
void update_record(std::string_view dos_name, size_t record_size, int64_t record_number,
                   const RecordMerge& merge);

// Writes bytes at an absolute offset in place (creating the file when missing).
void write_at_offset(std::string_view dos_name, int64_t offset, const std::vector<uint8_t>& bytes);

// Writes a record behind the last whole record of the file (created when missing): at
// floor(length / record_size) * record_size, so an incomplete last record is written over.
// The length is taken under the lock, so that two writers never take the same place.
void write_record_at_end(std::string_view dos_name, size_t record_size,
                         const std::vector<uint8_t>& bytes);

// Replaces a whole file atomically: a temporary file in the same directory with the old
// one's owner, group and mode, flushed and renamed over the old one. A symbolic link is
// refused (75), and so is a file the door may not write (70), whatever the directory
// allows. When the owner or group cannot be kept, the directory does not let the door make
// the temporary, or the rename is refused (a sticky directory), the new content is written
// in place instead: only after room for all of it was reserved, and a write that still
// fails puts the old bytes back. A failure leaves the old file whole (and no temporary).
// The file renamed over must still be the one opened at the start (same device and inode).
// The content is text: written in place, a content shorter than the old file is padded
// with Ctrl-Z to the old length until the truncate that ends the write, so a process killed
// part-way never leaves the old file's tail behind the new lines. Temporaries of this file
// that replaces killed part-way left (a process that is gone, ten minutes untouched, ours)
// are removed.
void atomic_replace(std::string_view dos_name, std::string_view content);

// Appends text (a whole line with its CR LF) in one write to a file opened for appending,
// created when missing (mode 0644 less the umask), under a lock from the end of the file
// on (O_APPEND alone is not one piece on a network file system).
void append_line(std::string_view dos_name, std::string_view text);

// True when the name resolves to a regular file that opens for reading (directories,
// devices, empty names: false). The name ends at its first NUL character.
bool file_exists(std::string_view dos_name);

// Test hook: when set, the next write of atomic_replace/write_record/append fails with
// this errno (0: none) after writing `after_bytes` of its bytes. Used to inject a full disk.
void inject_write_failure(int err, size_t after_bytes = 0);

// Test hook: called in place of the pause between two attempts at a lock that another
// process holds (an empty function: the real pause of 20 ms, 500 attempts in all).
void set_lock_wait_hook(std::function<void()> hook);

}  // namespace tallix
