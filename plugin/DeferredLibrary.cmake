# Writes the assembly of a deferred library: for every function the shared library LIB exports,
# a hidden function of the same name in the plug-in that jumps to the library's own through a
# table, and the first time, when the slot is empty, has DeferredLibraries.cpp load the library
# (by its soname) and look the function up. So the plug-in links to no such library and the
# dynamic loader neither maps nor binds it when the plug-in is loaded; it is mapped at the first
# call. Only functions: the plug-in must take no data objects from a deferred library.
#   cmake -DLIB=/usr/lib/.../libjack.so -DNAME=jack -DOUT=deferred_jack.S -P DeferredLibrary.cmake
foreach(var LIB NAME OUT)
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
    if(NOT fn MATCHES "^_(init|fini)$")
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

set(p "kv_deferred_${NAME}")
set(s "/* Deferred ${soname}: written by plugin/DeferredLibrary.cmake from ${real}. */\n")
string(APPEND s "\t.section .note.GNU-stack,\"\",@progbits\n")
string(APPEND s "\t.section .rodata\n${p}_soname:\n\t.asciz \"${soname}\"\n${p}_names:\n")
foreach(fn IN LISTS names)
  string(APPEND s "\t.asciz \"${fn}\"\n")
endforeach()
# The library's record for the loader (DeferredLibraries.cpp): soname, names one after another,
# the table, the handle.
string(APPEND s "\t.bss\n\t.p2align 2\n${p}_table:\n\t.zero ${count} * 4\n")
string(APPEND s "\t.data\n\t.p2align 2\n${p}:\n\t.long ${p}_soname\n\t.long ${p}_names\n\t.long ${p}_table\n")
string(APPEND s "\t.long 0\n")
string(APPEND s "\t.text\n")
# The program counter, for reaching the table from position-independent code.
string(APPEND s "\t.p2align 4\n${p}_pc:\n\tmovl (%esp), %eax\n\tret\n")
# First call of a function: [esp] its number, [esp + 4] the caller's return address, the
# caller's arguments above. The loader gets the record and the number on a 16-byte aligned
# stack, returns the function's address, and the function is entered as if called directly.
string(APPEND s "\t.p2align 4\n${p}_bind:\n\tpushl %ebp\n\tmovl %esp, %ebp\n\tandl $-16, %esp\n")
string(APPEND s "\tsubl $8, %esp\n\tcall ${p}_pc\n\taddl $_GLOBAL_OFFSET_TABLE_, %eax\n")
string(APPEND s "\tleal ${p}@GOTOFF(%eax), %eax\n\tpushl 4(%ebp)\n\tpushl %eax\n\tcall kv_deferred_resolve\n")
string(APPEND s "\tmovl %ebp, %esp\n\tpopl %ebp\n\taddl $4, %esp\n\tjmp *%eax\n")
# Each function: eax is free at a call (no argument travels in it), so it takes the table.
set(i 0)
foreach(fn IN LISTS names)
  string(APPEND s "\t.globl ${fn}\n\t.hidden ${fn}\n\t.type ${fn}, @function\n\t.p2align 2\n${fn}:\n")
  string(APPEND s "\tcall ${p}_pc\n\taddl $_GLOBAL_OFFSET_TABLE_, %eax\n")
  string(APPEND s "\tmovl ${p}_table@GOTOFF+${i}*4(%eax), %eax\n\ttestl %eax, %eax\n\tjz 1f\n\tjmp *%eax\n")
  string(APPEND s "1:\tpushl $${i}\n\tjmp ${p}_bind\n\t.size ${fn}, .-${fn}\n")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "${s}")
file(RENAME "${OUT}.tmp" "${OUT}")
