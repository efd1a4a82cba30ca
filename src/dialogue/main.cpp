// The grade book's entry: the dialogue on the process's own console.
#include "dialogue/console.h"
#include "dialogue/student_zado.h"
#include "platform/console_device.h"

int main() {
  zado::console_device device;
  zado::console c{device.in(), device.out(), device.enc(), device.blanking()};
  return zado::run(c);
}
