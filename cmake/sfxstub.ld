/* The stub's layout: ld's default for i686 PE programs with fewer sections,
   since each one costs a header and up to 511 bytes of padding in the file.
   Read-only data and the import tables share the code's section, as MS
   link merges them when told; the zero-filled data have theirs, which
   takes no room in the file.
   The base relocations end the code's section (pack-stub.py) rather than
   having a .reloc section of their own: after ld's DOS header and program
   the PE headers and three section headers take 496 of the file's first
   512 bytes, so a fourth header would take 512 more, and the section its
   own padding (1,024 bytes of file, measured). The loader finds them
   through their data directory, in whichever section they are. */
OUTPUT_FORMAT(pei-i386)
SEARCH_DIR("/usr/i686-w64-mingw32/lib");
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    /* The import descriptors open the section: pack-stub.py points the
       import directory there (ld finds it only in a section named .idata). */
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    KEEP (*(SORT_NONE(.init)))
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    /* No constructor lists: the stub starts without the C run time's
       start-up code, which would run them. */
    __sfx_ctors_start = .;
    *(.ctors) *(.ctor) *(SORT_BY_NAME(.ctors.*)) *(.dtors) *(.dtor) *(SORT_BY_NAME(.dtors.*))
    ASSERT (. == __sfx_ctors_start, "a static constructor or destructor would never run");
    KEEP (*(SORT_NONE(.fini)))
    PROVIDE (etext = .);
    PROVIDE (_etext = .);
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    __rt_psrelocs_start = .;
    KEEP (*(.rdata_runtime_pseudo_reloc))
    __rt_psrelocs_end = .;
    /* The loader makes the address table writable while it fills it. */
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    /* The lookup tables last, where pack-stub.py finds the end of the
       section's contents. */
    KEEP (SORT(*)(.idata$4))
    /* Address room, not file room: pack-stub.py moves the base relocations
       here and cuts the section after them. */
    FILL (0);
    . += 4096;
  }
  __rt_psrelocs_size = __rt_psrelocs_end - __rt_psrelocs_start;
  ___RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  __RUNTIME_PSEUDO_RELOC_LIST_END__ = __rt_psrelocs_end;
  ___RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  __RUNTIME_PSEUDO_RELOC_LIST__ = __rt_psrelocs_start;
  .data BLOCK(__section_alignment__) :
  {
    __data_start__ = .;
    *(.data)
    *(SORT(.data$*))
    __data_end__ = .;
  }
  .eh_frame BLOCK(__section_alignment__) : { KEEP (*(.eh_frame*)) }
  .bss BLOCK(__section_alignment__) :
  {
    __bss_start__ = .;
    *(.bss)
    *(SORT(.bss$*))
    *(COMMON)
    __bss_end__ = .;
  }
  .tls BLOCK(__section_alignment__) :
  {
    ___tls_start__ = .;
    KEEP (*(.tls$AAA)) KEEP (*(.tls)) KEEP (*(.tls$)) KEEP (*(SORT(.tls$*))) KEEP (*(.tls$ZZZ))
    ___tls_end__ = .;
  }
  .endjunk BLOCK(__section_alignment__) :
  {
    PROVIDE (end = .);
    PROVIDE (_end = .);
    __end__ = .;
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  .reloc BLOCK(__section_alignment__) : { *(.reloc) }
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
