/*
 * Converts the ranking's fixed texts once, when ranking_lines is made, and prints the statistics
 * piece by piece through the writer.
 */
#include "dialogue/printed_lines.h"

namespace zado {

ranking_lines::ranking_lines(converting_writer& out)
    : out_(out), place_(out.converted("\t\t\t第")), mark_(out.converted("名:")) {}

void statistics_lines(converting_writer& out, float highest, float lowest, double pass_rate,
                      double average) {
  out.text("\t\t\t最高分:");
  // The float widens to double unchanged, so 95.5 prints as 95.5.
  out.number(highest, 1);
  out.text("\n\t\t\t最低分:");
  out.number(lowest, 1);
  out.text("\n\t\t\t及格率:");
  out.number(pass_rate, 2);
  out.text("\n\t\t\t平均分:");
  out.number(average, 2);
  out.text("\n");
}

}  // namespace zado
