// Little-endian access to the byte images of the BBS's binary records, by named offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace tallix {

// One field of a binary record: where it starts and how many bytes it takes.
struct ByteField {
  size_t offset;
  size_t width;
};

// True when the field lies wholly inside a record of `record_size` bytes (for static_assert).
constexpr bool fits_in(ByteField f, size_t record_size) {
  return f.width > 0 && f.offset <= record_size && f.width <= record_size - f.offset;
}

// Reads fields out of a record image. A field outside the image is a Subscript error,
// never a read past the buffer.
class ByteReader {
 public:
  explicit ByteReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  uint8_t byte(size_t offset) const { return bytes_[check({offset, 1})]; }
  int16_t int16(size_t offset) const {
    size_t at = check({offset, 2});
    return static_cast<int16_t>(static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)));
  }
  int32_t int32(size_t offset) const {
    size_t at = check({offset, 4});
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[at + static_cast<size_t>(i)];
    return static_cast<int32_t>(v);
  }
  // The field's characters exactly as stored (NULs included).
  std::string text(ByteField f) const {
    size_t at = check(f);
    return std::string(reinterpret_cast<const char*>(bytes_.data()) + at, f.width);
  }

 private:
  size_t check(ByteField f) const {
    if (!fits_in(f, bytes_.size()))
      throw DoorError(ERR_SUBSCRIPT, "field at " + std::to_string(f.offset) +
                                         " outside a record of " + std::to_string(bytes_.size()) +
                                         " bytes");
    return f.offset;
  }
  const std::vector<uint8_t>& bytes_;
};

// Writes fields into a record image, leaving every other byte as it is.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  void byte(size_t offset, uint8_t v) { bytes_[check({offset, 1})] = v; }
  void int16(size_t offset, int16_t v) {
    size_t at = check({offset, 2});
    auto u = static_cast<uint16_t>(v);
    bytes_[at] = static_cast<uint8_t>(u & 0xFF);
    bytes_[at + 1] = static_cast<uint8_t>(u >> 8);
  }
  void int32(size_t offset, int32_t v) {
    size_t at = check({offset, 4});
    auto u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
  }
  // Text cut to the field's width or padded with blanks.
  void text(ByteField f, std::string_view s) {
    size_t at = check(f);
    for (size_t i = 0; i < f.width; ++i)
      bytes_[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : static_cast<uint8_t>(' ');
  }

 private:
  size_t check(ByteField f) const {
    if (!fits_in(f, bytes_.size()))
      throw DoorError(ERR_SUBSCRIPT, "field at " + std::to_string(f.offset) +
                                         " outside a record of " + std::to_string(bytes_.size()) +
                                         " bytes");
    return f.offset;
  }
  std::vector<uint8_t>& bytes_;
};

}  // namespace tallix
