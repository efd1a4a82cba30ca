// The writer of everything the grade book prints. It gathers the bytes in a
// buffer and hands them to the console's stream in pieces of about 64 KiB,
// and whole whenever it is flushed: before the program waits for an answer,
// before the screen is blanked and at the end of each command. The program's
// own texts are written in UTF-8 and converted here to the console's
// encoding; names, kept in the grade file's encoding, are converted here to
// the console's through put_name, the one place where names reach the
// console, and pass as they are where the two agree.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "platform/conversion.h"
#include "text/characters.h"
#include "text/encoding.h"

namespace zado {

class converting_writer {
 public:
  // A writer onto `out`, for a console that expects `enc`.
  converting_writer(std::ostream& out, encoding enc);
  converting_writer(const converting_writer&) = delete;
  converting_writer& operator=(const converting_writer&) = delete;
  // Hands over what is left.
  ~converting_writer();

  // Appends the program's own text `utf8` in the console's encoding.
  void text(std::string_view utf8);
  // The program's own text `utf8` in the console's encoding, for a text
  // printed once per student: converted once, then copied into room().
  std::string converted(std::string_view utf8) const;
  // Appends `bytes`, already in the console's encoding, as they are.
  void append(std::string_view bytes);
  // Appends `value` with `decimals` (0, 1 or 2) digits after the point, as
  // printf's "%.*f" prints it.
  void number(double value, int decimals);

  // The encoding the console expects.
  encoding console() const { return enc_; }
  // Takes the names written from now on as kept in `file`, the encoding of
  // the grade file they were loaded from (at first the console's own);
  // `valid` when they are all known to be characters of it, so that where
  // the console's encoding is the same they pass unconverted.
  void names_in(encoding file, bool valid = true) {
    names_ = file;
    valid_ = valid;
  }

  // The most bytes put_name writes for `name`: a character of GBK (2 bytes
  // or 4) takes at most 3 or 4 in UTF-8, one of UTF-8 at most 2 in GBK.
  std::size_t name_room(std::string_view name) const {
    return names_ == enc_ ? name.size() : 2 * name.size();
  }
  // Writes `name` at `at`, which has name_room(name) bytes of room, as the
  // console is to show it: its bytes where the file's encoding is the
  // console's and the name is valid in it (known from the load, or checked
  // here), else converted ('?' for what the console lacks and for bytes that
  // are no character). Returns the end.
  char* put_name(char* at, std::string_view name) const {
    if (names_ != enc_ ||
        !(valid_ || (enc_ == encoding::gbk ? valid_gbk(name) : valid_utf8(name)))) {
      return put_converted_name(at, name);
    }
    std::memcpy(at, name.data(), name.size());
    return at + name.size();
  }

  // Where the next `size` bytes go; done() tells where they ended. Earlier
  // bytes are handed over first when the buffer lacks the room.
  char* room(std::size_t size) {
    if (capacity_ - used_ < size) {
      hand_over();
      if (capacity_ < size) {
        grow(size);  // a line with a name longer than a piece
      }
    }
    return buffer_.get() + used_;
  }
  // The bytes up to `end` (within the last room()) are written; they are
  // handed over once a piece is full.
  void done(const char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.get());
    if (used_ >= kPiece) {
      hand_over();
    }
  }

  // Hands every byte written so far to the console's stream and flushes it,
  // so that they are on the screen. Where the stream fails, the bytes are
  // lost and the dialogue goes on, as with any stream.
  void flush();

  // A stream whose flush() is this writer's: tying an input stream to it
  // (std::istream::tie) puts everything written on the screen before each
  // read. Writing into it writes nothing.
  std::ostream& flushing_stream() { return flushing_; }

 private:
  static constexpr std::size_t kPiece = 1 << 16;
  // Room for a line of usual names past a full piece.
  static constexpr std::size_t kSlack = 1 << 12;

  // put_name where the encodings differ, or the names may not be valid.
  char* put_converted_name(char* at, std::string_view name) const;
  // Hands the buffer's bytes to the console's stream, without flushing it.
  void hand_over();
  // Makes the buffer, empty, hold at least `size` bytes.
  void grow(std::size_t size);

  // The stream buffer of flushing_stream(): its sync is the writer's flush.
  class flush_hook : public std::streambuf {
   public:
    explicit flush_hook(converting_writer& w) : w_(w) {}

   protected:
    int sync() override;

   private:
    converting_writer& w_;
  };

  std::ostream& out_;
  const encoding enc_;
  encoding names_;
  bool valid_ = true;            // every name is a run of characters of names_
  mutable std::string scratch_;  // a name converted for the console
  // Not filled when made: a page of it costs nothing until it is written,
  // so a short dialogue touches only the little it prints.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  flush_hook hook_{*this};
  std::ostream flushing_{&hook_};
};

}  // namespace zado
