# Writes the UTF-8 text file IN as OUT for Windows: a UTF-8 byte-order mark
# first and CR LF line ends, as Notepad opens it right on every Windows.
# Usage: cmake -DIN=file -DOUT=file -P windows_text.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${OUT}" "${bom}${text}")
