# The answers that bench/run.sh and bench/compare.sh type for each command
# (sourced by both); each ends by answering 2 at the return prompt. LAST
# stands for the number of the file's last student.
declare -A answers=(
  [list]='2\n2\n'
  [bands]='5\n2\n'
  [rank]='6\n2\n'
  [lookup]='4\n1\nLAST\n2\n'      # by number: the last student, found after the whole table
  [change]='3\n1\nLAST\n77.5\n2\n' # rewrites the whole file
  [entry]='1\n2030000001\n新生\n80\n0\nx\n0\n2\n'
  [start]='7\n'                    # start and quit: the cost of a process
)
