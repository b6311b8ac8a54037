# psx_le_word(HEX AT OUT): OUT = "0x" and the upper-case hex of the little-endian 32-bit word
# at hex digit AT of HEX (a file read with file(READ ... HEX)).
function(psx_le_word hex at out)
  string(SUBSTRING "${hex}" ${at} 8 le)
  string(SUBSTRING "${le}" 0 2 b0)
  string(SUBSTRING "${le}" 2 2 b1)
  string(SUBSTRING "${le}" 4 2 b2)
  string(SUBSTRING "${le}" 6 2 b3)
  string(TOUPPER "${b3}${b2}${b1}${b0}" word)
  set(${out} "0x${word}" PARENT_SCOPE)
endfunction()
