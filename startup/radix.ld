/* Memory layout of radix on the EFR32MG12P: the read-only image from 0 with the vector table
   first, and in RAM a 4 KiB HEAP (reserved, never allocated from) below a 4 KiB STACK. */

ENTRY(Reset_Handler)

MEMORY
{
    FLASH (rx)  : ORIGIN = 0x00000000, LENGTH = 1024K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
}

SECTIONS
{
    .text 0x00000000 :
    {
        KEEP(*(RESET))
        __Vectors_End = .;
        /* Every terminal routine stays in the image, whether main calls it or not. */
        KEEP(*(.text.Terminal_setup .text.WriteChar .text.ReadChar .text.NewLine .text.WriteString))
        KEEP(*(.text.ReadString .text.ReadInt .text.ReadHex))
        KEEP(*(.text.WriteDec .text.WriteInt .text.WriteHex))
        *(.text .text.*)
        *(.rodata .rodata.*)
        . = ALIGN(4);
    } > FLASH

    /* Initialised data, zero-initialised data and constructors would each need start-up code
       that this image does not have; they are collected here only to be refused below. */
    .init_array : { KEEP(*(.preinit_array* .init_array* .ctors*)) } > FLASH
    .data : { *(.data .data.*) } > RAM AT > FLASH
    .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > RAM

    HEAP 0x20000000 (NOLOAD) : ALIGN(8)
    {
        __heap_base = .;
        . += 0x1000;
        __heap_limit = .;
    } > RAM

    STACK (NOLOAD) : ALIGN(8)
    {
        . += 0x1000;
        __initial_sp = .;
    } > RAM

    .ARM.attributes 0 : { *(.ARM.attributes) }
    /DISCARD/ : { *(.ARM.exidx* .ARM.extab*) }
}

__Vectors_Size = __Vectors_End - __Vectors;

ASSERT(__Vectors == 0, "__Vectors must be the first thing in the image, at address 0")
ASSERT(__Vectors_Size == 268, "the vector table must be 67 words")
ASSERT(SIZEOF(.data) == 0, "radix has no initialised variables: .data must be empty")
ASSERT(SIZEOF(.bss) == 0, "radix has no zero-initialised variables: .bss must be empty")
ASSERT(SIZEOF(.init_array) == 0, "radix has no static constructors: .init_array must be empty")
ASSERT(__heap_base == 0x20000000 && __heap_limit == 0x20001000, "HEAP must be 0x20000000-0x20001000")
ASSERT(__initial_sp == 0x20002000, "STACK must end at 0x20002000")
