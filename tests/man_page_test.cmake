# The manual page keeps up with the program: every option of kestrel-cli's help, and every
# command it lists with every option of that command's help, appears in the page.
#   cmake -DCLI=<kestrel-cli> -DMAN=<docs/kestrel-cli.1.in> -P man_page_test.cmake

file(READ ${MAN} page)
string(REPLACE "\\-" "-" page "${page}")  # roff writes a hyphen of an option as \-

set(missing "")

# The long options a help text lists.
function(options_of help out)
  string(REGEX MATCHALL "(^|[ ,\n])--[a-z][a-z0-9-]*" found "${help}")
  list(TRANSFORM found REPLACE "^[ ,\n]" "")
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The commands a help text lists under "Subcommands:", up to the next empty line.
function(commands_of help out)
  set(found "")
  string(FIND "${help}" "Subcommands:\n" start)
  if(start GREATER -1)
    string(SUBSTRING "${help}" ${start} -1 rest)
    string(REGEX REPLACE "\n\n.*" "" rest "${rest}")
    string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" found "${rest}")
    list(TRANSFORM found REPLACE "^\n  " "")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(help_of out)
  execute_process(COMMAND ${CLI} ${ARGN} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kestrel-cli ${ARGN} --help ended with ${status}")
  endif()
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

function(expect_option option where)
  string(REGEX MATCH "(^|[^a-z0-9-])${option}([^a-z0-9-]|$)" found "${page}")
  if(NOT found)
    set(missing "${missing}\n  ${option} (${where})" PARENT_SCOPE)
  endif()
endfunction()

help_of(help)
options_of("${help}" options)
foreach(option IN LISTS options)
  expect_option(${option} "kestrel-cli")
endforeach()
commands_of("${help}" commands)
foreach(command IN LISTS commands)
  string(REGEX MATCH "\n\\.SS ${command}\n" section "${page}")
  if(NOT section)
    set(missing "${missing}\n  the command ${command} (a .SS section)")
  endif()
  help_of(command_help ${command})
  options_of("${command_help}" command_options)
  foreach(option IN LISTS command_options)
    expect_option(${option} "kestrel-cli ${command}")
  endforeach()
endforeach()

list(LENGTH options option_count)
list(LENGTH commands command_count)
if(missing)
  message(FATAL_ERROR "docs/kestrel-cli.1.in lacks:${missing}")
endif()
message(STATUS "the manual page lists all ${option_count} options and ${command_count} commands")
