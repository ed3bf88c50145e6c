// Loading and saving TALLIX.CFG for TLXCFG, with the writing rules of the file.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "config/editor.h"
#include "config/settings.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tallix {

std::string file_fault_text(int code) {
  switch (code) {
    case ERR_BAD_FILE_NUMBER:
      return "Bad file number";
    case ERR_FILE_NOT_FOUND:
      return "File not found";
    case ERR_DEVICE_IO:
      return "Device I/O error";
    case ERR_DISK_FULL:
      return "Disk full";
    case ERR_INPUT_PAST_END:
      return "Input past end of file";
    case ERR_BAD_FILE_NAME:
      return "Bad file name";
    case ERR_DEVICE_UNAVAILABLE:
      return "Device unavailable";
    case ERR_PERMISSION_DENIED:
      return "Permission denied";
    case ERR_PATH_FILE_ACCESS:
      return "Path/File access error";
    case ERR_PATH_NOT_FOUND:
      return "Path not found";
    default:
      return "Error " + std::to_string(code);
  }
}

namespace {

[[noreturn]] void fail(std::string_view file_name, const std::string& fault) {
  throw SettingsFileError(std::string(file_name) + ": " + fault);
}

// The editor opens a file of ten lines at least: the eleventh may be missing.
constexpr size_t EDITOR_LEAST_LINES = 10;

}  // namespace

EditorSettings load_editor_settings(std::string_view file_name) {
  EditorSettings settings;
  std::string path;
  try {
    path = resolve_path(file_name);
  } catch (const DoorError& e) {
    fail(file_name, file_fault_text(e.code));
  }

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      settings.created = true;
      return settings;
    }
    fail(file_name, file_fault_text(error_code_from_errno(errno)));
  }
  if (!S_ISREG(st.st_mode)) fail(file_name, file_fault_text(ERR_PATH_FILE_ACCESS));

  SettingsFile file;
  try {
    file = SettingsFile::read(path);
    file.line(EDITOR_LEAST_LINES);  // a shorter file is 62, as the door would find it
  } catch (const DoorError& e) {
    fail(file_name, file_fault_text(e.code));
  }
  const std::vector<std::string>& lines = file.lines();
  for (size_t i = 0; i < lines.size() && i < settings.lines.size(); ++i)
    settings.lines[i] = lines[i];
  if (lines.size() > settings.lines.size())
    settings.extra_lines.assign(lines.begin() + static_cast<long>(settings.lines.size()),
                                lines.end());
  return settings;
}

std::vector<FormField> fields_from_settings(const EditorSettings& settings) {
  std::vector<FormField> fields = tlxcfg_fields();
  for (FormField& f : fields) {
    f.value = settings.lines[static_cast<size_t>(f.line - 1)];
    const auto width = static_cast<size_t>(f.width);
    // The save puts a "/" before a full-width list of levels, so the file may hold one
    // character more than the field. The form then shows the list without that "/" (the
    // save adds it again): cutting it to the width instead would lose the last level's
    // last digit on every save.
    if (f.line == 9 && f.value.size() > width && f.value[0] == '/' &&
        f.value.find_first_not_of(' ', width) != std::string::npos && f.value.size() - 1 <= width)
      f.value.erase(0, 1);
    f.value.resize(width, ' ');
  }
  return fields;
}

std::vector<std::string> settings_lines_for_save(const EditorSettings& settings,
                                                 const std::vector<FormField>& fields) {
  std::vector<std::string> lines(settings.lines.begin(), settings.lines.end());
  for (const FormField& f : fields) {
    std::string v = f.value;
    switch (f.line) {
      case 9: {
        // The door trims this line before it looks for the "/", so a value typed with
        // leading blanks gets its "/" after them being dropped: " 10/20" is "/10/20",
        // not "/ 10/20", which would no longer exclude level 10.
        const size_t first = v.find_first_not_of(' ');
        v.erase(0, first == std::string::npos ? v.size() : first);
        if (v.empty() || v[0] != '/') v.insert(0, 1, '/');
        break;
      }
      case 10:
        v = to_upper(v);
        break;
      case 11:
        v = to_upper(v) == "Y" ? "YES" : "NO";
        break;
      default:
        break;
    }
    lines[static_cast<size_t>(f.line - 1)] = std::move(v);
  }
  lines.insert(lines.end(), settings.extra_lines.begin(), settings.extra_lines.end());
  return lines;
}

std::string settings_file_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    text += l;
    text += "\r\n";
  }
  return text;
}

void save_editor_settings(std::string_view text, std::string_view file_name) {
  try {
    atomic_replace(file_name, text);
  } catch (const DoorError& e) {
    fail(file_name, file_fault_text(e.code));
  }
}

}  // namespace tallix
