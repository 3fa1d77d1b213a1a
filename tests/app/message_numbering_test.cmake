# The build's numbering of the message kinds (cmake/VekMessageKinds.cmake), run on small lists: the
# given numbers stay, the others follow them in list order, and a number given twice, a number left
# out, a name listed twice or a row of another shape stops the build naming the rows.
#
#   cmake -DNUMBERING=<cmake/VekMessageKinds.cmake> -DWORK=<scratch folder> -P message_numbering_test.cmake

set(failures 0)

# numbering_case(<name> <expect: ok|refused> <texts the outcome must hold> <list a> <list b>): two
# lists, "a" and "b", numbered together; the outcome is the numbered lists and the count (ok) or the
# refusal.
function(numbering_case name expect wanted list_a list_b)
  set(dir "${WORK}/${name}")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}/out")
  file(WRITE "${dir}/a.def" "${list_a}")
  file(WRITE "${dir}/b.def" "${list_b}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${dir}/out" "-DKIND_LISTS=a=${dir}/a.def|b=${dir}/b.def" -P "${NUMBERING}"
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps a refusal's lines: its words are compared with single spaces.
  string(REGEX REPLACE "[ \n]+" " " outcome "${out}${err}")
  if(code EQUAL 0)
    file(READ "${dir}/out/a.def" a)
    file(READ "${dir}/out/b.def" b)
    file(READ "${dir}/out/count.hpp" count)
    set(outcome "${a}${b}${count}")
  endif()
  string(REPLACE "${dir}/" "" outcome "${outcome}")
  if((expect STREQUAL "ok") AND NOT (code EQUAL 0))
    message("FAIL ${name}: refused, expected the lists numbered:\n${outcome}")
    math(EXPR failures "${failures} + 1")
  elseif((expect STREQUAL "refused") AND (code EQUAL 0))
    message("FAIL ${name}: numbered, expected a refusal:\n${outcome}")
    math(EXPR failures "${failures} + 1")
  else()
    foreach(part IN LISTS wanted)
      string(FIND "${outcome}" "${part}" at)
      if(at EQUAL -1)
        message("FAIL ${name}: the outcome does not hold \"${part}\":\n${outcome}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endif()
  set(failures ${failures} PARENT_SCOPE)
endfunction()

set(fixed_a "// the window's fixed order\nVEK_MSG0(0, Tick)\nVEK_MSG(2, Open, (std::string))\n")
set(fixed_b "VEK_MSG0(1, Close)\n")

# The given numbers stay wherever their rows stand; the own kind takes the number after them.
numbering_case(given_numbers_stay_and_the_others_follow ok
  "VEK_MSG0(0, Tick)\nVEK_MSG(2, Open, (std::string))\nVEK_MSG0(4, Mine)\n;VEK_MSG0(1, Close)\nVEK_MSG0(3, Third)\n"
  "${fixed_a}VEK_MSG0(Mine)\n" "${fixed_b}VEK_MSG0(3, Third)\n")
# The lists a then b: a's own kinds take 3 and 4 after the given 0 to 2, b's the next.
numbering_case(own_kinds_take_the_numbers_after_the_given_ones ok
  "VEK_MSG0(3, Mine)\nVEK_MSG(4, Edited, (std::pair<int, int>))\n;VEK_MSG0(1, Close)\nVEK_MSG0(5, Later)\n"
  "${fixed_a}VEK_MSG0(Mine)\nVEK_MSG(Edited, (std::pair<int, int>))\n" "${fixed_b}VEK_MSG0(Later)\n")
numbering_case(the_count_and_the_payloads_are_counted ok
  "kMessageKindCount = 6;\n// The kinds that carry a payload.\ninline constexpr std::size_t kMessageKindsWithPayload = 2;"
  "${fixed_a}VEK_MSG0(Mine)\nVEK_MSG(Edited, (std::pair<int, int>))\n" "${fixed_b}VEK_MSG0(Later)\n")
numbering_case(a_number_given_twice refused
  "b.def:2: the number 2 of Twice is given already, at a.def:3"
  "${fixed_a}" "${fixed_b}VEK_MSG0(2, Twice)\n")
numbering_case(a_number_left_out refused
  "the given numbers leave out 3 (the highest given is 4, at b.def:2): a kind of our own gives no number"
  "${fixed_a}" "${fixed_b}VEK_MSG0(4, Far)\n")
numbering_case(a_hand_numbered_kind_of_our_own_after_the_others refused
  "leave out 3 to 5 (the highest given is 6, at b.def:3)"
  "${fixed_a}" "${fixed_b}VEK_MSG0(Mine)\nVEK_MSG0(6, Added)\n")
numbering_case(numbers_left_out_in_several_runs refused
  "leave out 1, 3 to 4, 6 (the highest given is 7, at b.def:2)"
  "VEK_MSG0(0, Tick)\nVEK_MSG0(2, Two)\nVEK_MSG0(5, Five)\n" "VEK_MSG0(Mine)\nVEK_MSG0(7, Seven)\n")
numbering_case(a_name_listed_twice refused
  "b.def:2: the kind Open is listed already at a.def:3"
  "${fixed_a}" "${fixed_b}VEK_MSG0(Open)\n")
numbering_case(a_row_of_another_shape refused
  "b.def:2: a row reads VEK_MSG0(Name) or VEK_MSG(Name, (Payload))"
  "${fixed_a}" "${fixed_b}VEK_MSG(Bare, std::string)\n")
numbering_case(a_payload_on_a_kind_that_carries_nothing refused
  "b.def:2: a row reads"
  "${fixed_a}" "${fixed_b}VEK_MSG0(Mine, (int))\n")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} numbering case(s) failed")
endif()
message("the numbering cases hold")
