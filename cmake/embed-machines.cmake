cmake_minimum_required(VERSION 3.25)
# Writes OUTPUT, a C++ source that holds every machine file of MACHINES (a ;-list of paths) as
# a string, in the order given, under its file name without ".json": the machines the program
# carries with it. Run as cmake -DOUTPUT=... -DMACHINES=... -P embed-machines.cmake.
set(BYTES_PER_LINE 32)
set(entries "")
foreach(path IN LISTS MACHINES)
  get_filename_component(name "${path}" NAME_WE)
  file(READ "${path}" hex HEX)
  # Every byte as \xHH, a line of the literal per BYTES_PER_LINE bytes.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  math(EXPR chars_per_line "${BYTES_PER_LINE} * 4")
  string(LENGTH "${escaped}" length)
  set(literal "")
  set(offset 0)
  while(offset LESS length)
    string(SUBSTRING "${escaped}" ${offset} ${chars_per_line} line)
    string(APPEND literal "\n     \"${line}\"")
    math(EXPR offset "${offset} + ${chars_per_line}")
  endwhile()
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(APPEND entries "    {\"${name}\", std::string_view(${literal},\n                      ${size})},\n")
endforeach()
list(LENGTH MACHINES count)
set(text "// Generated from machines/*.json by cmake/embed-machines.cmake; do not edit.
#include \"kestrel/analysis/bundled_machines.hpp\"

#include <array>

namespace kestrel::analysis {
namespace {

const std::array<BundledMachine, ${count}> MACHINES{{
${entries}}};

}  // namespace

std::span<const BundledMachine> bundled_machines() {
    return MACHINES;
}

}  // namespace kestrel::analysis
")
file(WRITE "${OUTPUT}" "${text}")
