/*
 * Ties the input to the writer in the last initializer, once `out` is built, and unties it before
 * `out` is destroyed.
 */
#include "dialogue/console.h"

#include <ostream>
#include <utility>

namespace zado {

console::console(std::istream& answers, std::ostream& screen, encoding expected,
                 std::function<void()> blank)
    : in(answers),
      enc(expected),
      out(screen, expected),
      clear(out, std::move(blank)),
      untied_(answers.tie(&out.flushing_stream())) {}

console::~console() {
  out.flush();
  in.tie(untied_);
}

}  // namespace zado
