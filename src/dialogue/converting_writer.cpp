/*
 * Gathers printed bytes in one buffer: the appending methods take space from room() and report
 * where they ended to done(), which passes a full piece to the stream, while flush() passes on
 * whatever is there and flushes the stream too.
 */
#include "dialogue/converting_writer.h"

#include "text/numbers.h"

namespace zado {

converting_writer::converting_writer(std::ostream& out, encoding enc)
    : out_(out),
      enc_(enc),
      names_(enc),
      buffer_(new char[kPiece + kSlack]),
      capacity_(kPiece + kSlack) {}

converting_writer::~converting_writer() {
  flush();
}

void converting_writer::text(std::string_view utf8) {
  if (enc_ == encoding::utf8) {
    append(utf8);  // nothing to convert
  } else {
    append(convert(utf8, enc_));
  }
}

std::string converting_writer::converted(std::string_view utf8) const {
  return convert(utf8, enc_);
}

char* converting_writer::put_converted_name(char* at, std::string_view name) const {
  const std::string_view shown = shown_name(name, names_, enc_, valid_, scratch_);
  std::memcpy(at, shown.data(), shown.size());
  return at + shown.size();
}

void converting_writer::number(double value, int decimals) {
  done(put_fixed(room(kFixedRoom), value, decimals));
}

void converting_writer::append(std::string_view bytes) {
  char* at = room(bytes.size());
  std::memcpy(at, bytes.data(), bytes.size());
  done(at + bytes.size());
}

void converting_writer::flush() {
  hand_over();
  out_.flush();
}

void converting_writer::hand_over() {
  out_.write(buffer_.get(), static_cast<std::streamsize>(used_));
  used_ = 0;
}

// Drops the old bytes uncopied, so room() calls hand_over() first, which also leaves `used_` at 0.
void converting_writer::grow(std::size_t size) {
  buffer_.reset(new char[size]);
  capacity_ = size;
}

// Reached when the tied input stream flushes flushing_stream() before a read; 0 reports success
// even where the console's stream has failed.
int converting_writer::flush_hook::sync() {
  w_.flush();
  return 0;
}

}  // namespace zado
