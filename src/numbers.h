// Numbers as the grade book reads and writes them: a token is a number only
// when all of it is one and its value is finite; student numbers are shown
// with no decimals, scores with one, ratios with two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The whole of `token` as a decimal integer within int's range; nullopt otherwise.
std::optional<int> parse_int(std::string_view token);

// The whole of `token` as a finite real ("12", "-0", "87.5", "1e3", "+4"),
// rounded to double; nullopt for anything else, "nan", "inf" and "1e999" included.
std::optional<double> parse_real(std::string_view token);

// As parse_real, rounded to float; nullopt where the value does not fit a float.
std::optional<float> parse_score(std::string_view token);

// Writes `value` in decimal at `out`, which must have 20 bytes of room, and
// returns the end of what it wrote.
char* put_whole(char* out, std::uint64_t value);

// The most bytes put_fixed writes for 0, 1 or 2 decimals: the 309 integer
// digits of the largest double, its sign, the point and the decimals.
inline constexpr std::size_t kFixedRoom = 320;

// Writes `value` at `out` with `decimals` (0, 1 or 2) digits after the point,
// rounded as printf's "%.*f" rounds, and returns the end of what it wrote.
// `out` must have kFixedRoom bytes of room.
char* put_fixed(char* out, double value, int decimals);

// Appends `value` with `decimals` (0, 1 or 2) digits after the point, as put_fixed.
void append_fixed(std::string& out, double value, int decimals);

// `value` with `decimals` digits after the point.
std::string fixed(double value, int decimals);
