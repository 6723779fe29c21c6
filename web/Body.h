// A request's body, or any frame the console hands its server: held in memory when small, and
// spooled to an unnamed temporary file when large, so that an upload is never held in memory
// while it arrives nor copied on its way to the server, which reads it once, into its own
// buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oxbel::web {

class Body {
 public:
  // Bodies of at most this many bytes stay in memory.
  static constexpr uint64_t kInMemory = 64 * 1024;

  Body() = default;
  explicit Body(std::vector<uint8_t> bytes);
  Body(Body&& other) noexcept;
  Body& operator=(Body&& other) noexcept;
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  ~Body();

  // Made ready for a body of length bytes (unknown when absent): a large one goes to a file at
  // once. False, with the reason in error, when no file can be had.
  bool begin(std::optional<uint64_t> length, std::string& error);
  // Adds the next bytes; a body that outgrows memory moves to a file. False, with the reason in
  // error, when the file cannot take them.
  bool append(const uint8_t* data, size_t n, std::string& error);

  uint64_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Copies up to n bytes from offset at into out; the number copied.
  size_t read(uint64_t at, uint8_t* out, size_t n) const;
  // The whole body as text, for the small bodies that are read so (a form, a disc image).
  std::string text() const;

 private:
  bool toFile(std::string& error);

  std::vector<uint8_t> bytes_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace oxbel::web
