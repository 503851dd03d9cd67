# Writes the assembly of a deferred library: for every function the shared library LIB exports,
# a hidden function of the same name in the plug-in that jumps to the library's own through a
# slot, and the first time, when the slot is empty, has DeferredLibraries.cpp load the library
# (by its soname) and look the function up. So the plug-in links to no such library and the
# dynamic loader neither maps nor binds it when the plug-in is loaded; it is mapped at the first
# call. Only functions: the plug-in must take no data objects from a deferred library.
#
# Each function, with its slot and name, is a section of its own, so that the link's garbage
# collection keeps only the functions the plug-in calls. The library's record goes to the
# section kv_deferred_libraries, which the loader walks to answer whether a library can be used.
#
# When the library cannot be loaded, or lacks a function, the function returns FAIL (in eax and
# edx) without calling anything: 0 suits libraries whose first call hands out a pointer (a null
# client, file or display), -1 those whose functions return a status below zero on failure. The
# functions return with a plain ret: none of those the plug-in calls returns a structure in
# memory (which would pop the hidden pointer with ret $4). A function returning a float leaves
# the x87 stack as it was, so the caller reads NaN.
#   cmake -DLIB=/usr/lib/.../libjack.so -DNAME=jack -DID=jack -DFAIL=0 -DOUT=deferred_jack.S
#         -P DeferredLibrary.cmake
foreach(var LIB NAME ID FAIL OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "DeferredLibrary.cmake: ${var} is not set")
  endif()
endforeach()
get_filename_component(real "${LIB}" REALPATH)
execute_process(COMMAND readelf -d "${real}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
string(REGEX MATCH "Library soname: \\[([^]]+)\\]" found "${dynamic}")
if(failed OR NOT found)
  message(FATAL_ERROR "DeferredLibrary.cmake: ${LIB} has no soname")
endif()
set(soname "${CMAKE_MATCH_1}")
execute_process(COMMAND nm -D --defined-only "${real}" OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "DeferredLibrary.cmake: nm cannot read ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  # "address type name[@version]": functions are T or W (i for functions chosen at load).
  if(line MATCHES "^[0-9a-fA-F]+ [TWi] ([A-Za-z_][A-Za-z0-9_]*)(@.*)?$")
    set(fn "${CMAKE_MATCH_1}")
    # C++ names are left out: a C++ library exports the template code it was built with (libjack
    # its std::vector<unsigned short> growth, for one), and a function of the same name here would
    # take the place of the plug-in's own copy, so that plain C++ code loaded the library.
    if(NOT fn MATCHES "^_(init|fini)$" AND NOT fn MATCHES "^_Z")
      list(APPEND names "${fn}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "DeferredLibrary.cmake: ${LIB} exports no functions")
endif()

set(p "kv_deferred_${ID}")
set(s "/* Deferred ${soname}: written by plugin/DeferredLibrary.cmake from ${real}. */\n")
string(APPEND s "\t.section .note.GNU-stack,\"\",@progbits\n")
string(APPEND s "\t.section .rodata.${p},\"a\",@progbits\n${p}_name:\n\t.asciz \"${NAME}\"\n")
string(APPEND s "${p}_soname:\n\t.asciz \"${soname}\"\n")
# The library's record for the loader (DeferredLibraries.cpp): link name, soname, the failing
# function, then the handle and the state the loader keeps.
string(APPEND s "\t.section kv_deferred_libraries,\"aw\",@progbits\n\t.p2align 2\n${p}:\n")
string(APPEND s "\t.long ${p}_name\n\t.long ${p}_soname\n\t.long ${p}_fail\n\t.long 0\n\t.long 0\n")
string(APPEND s "\t.section .text.${p},\"ax\",@progbits\n")
# The program counter, for reaching the slots from position-independent code.
string(APPEND s "\t.p2align 4\n${p}_pc:\n\tmovl (%esp), %eax\n\tret\n")
# First call of a function: [esp] its slot, [esp + 4] the caller's return address, the caller's
# arguments above. The loader gets the record and the slot on a 16-byte aligned stack, returns
# the function's address (or the failing one), and that is entered as if called directly.
string(APPEND s "\t.p2align 4\n${p}_bind:\n\tpushl %ebp\n\tmovl %esp, %ebp\n\tandl $-16, %esp\n")
string(APPEND s "\tsubl $8, %esp\n\tcall ${p}_pc\n\taddl $_GLOBAL_OFFSET_TABLE_, %eax\n")
string(APPEND s "\tleal ${p}@GOTOFF(%eax), %eax\n\tpushl 4(%ebp)\n\tpushl %eax\n\tcall kv_deferred_resolve\n")
string(APPEND s "\tmovl %ebp, %esp\n\tpopl %ebp\n\taddl $4, %esp\n\tjmp *%eax\n")
string(APPEND s "\t.p2align 4\n${p}_fail:\n\tmovl $${FAIL}, %eax\n\tmovl $${FAIL}, %edx\n\tret\n")
# Each function: eax is free at a call (no argument travels in it), so it takes the slot. A slot
# is the function's address, 0 until looked up, followed by the function's name.
set(i 0)
foreach(fn IN LISTS names)
  set(slot ".L${p}_${i}")
  string(APPEND s "\t.section .text.${p}.${fn},\"ax\",@progbits\n")
  string(APPEND s "\t.globl ${fn}\n\t.hidden ${fn}\n\t.type ${fn}, @function\n\t.p2align 2\n${fn}:\n")
  string(APPEND s "\tcall ${p}_pc\n\taddl $_GLOBAL_OFFSET_TABLE_, %eax\n")
  string(APPEND s "\tmovl ${slot}@GOTOFF(%eax), %eax\n\ttestl %eax, %eax\n\tjz 1f\n\tjmp *%eax\n")
  string(APPEND s "1:\tcall ${p}_pc\n\taddl $_GLOBAL_OFFSET_TABLE_, %eax\n\tleal ${slot}@GOTOFF(%eax), %eax\n")
  string(APPEND s "\tpushl %eax\n\tjmp ${p}_bind\n\t.size ${fn}, .-${fn}\n")
  string(APPEND s "\t.section .data.${p}.${fn},\"aw\",@progbits\n\t.p2align 2\n${slot}:\n\t.long 0\n")
  string(APPEND s "\t.asciz \"${fn}\"\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "${s}")
file(RENAME "${OUT}.tmp" "${OUT}")
