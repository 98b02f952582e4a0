# The radix firmware for the EFR32MG12P: radix.elf (with radix.bin, radix.hex, radix.map and
# radix.lst, its disassembly beside its source lines) and radix-checked.elf, the same sources with
# undefined behaviour turned into a trapping instruction; and the flash target, which programs
# radix.hex into the board through OpenOCD.

set(radix_sources
    "${CMAKE_SOURCE_DIR}/startup/startup.cpp"
    "${CMAKE_SOURCE_DIR}/terminal/terminal.cpp"
    "${CMAKE_SOURCE_DIR}/app/main.cpp")
set(radix_linker_script "${CMAKE_SOURCE_DIR}/startup/radix.ld")

set(radix_compile_options
    -mcpu=cortex-m4 -mthumb -Os -g
    -ffreestanding -fno-exceptions -fno-rtti -nostdlib
    -ffunction-sections -fdata-sections -fstack-usage
    -fno-threadsafe-statics -fno-use-cxa-atexit
    -Wall -Wextra -Werror)
set(radix_link_options
    -mcpu=cortex-m4 -mthumb -nostdlib -nostartfiles
    -T "${radix_linker_script}"
    -Wl,--gc-sections -Wl,--print-memory-usage -Wl,--fatal-warnings)

function(radix_image target)
    add_executable(${target} ${radix_sources})
    set_target_properties(${target} PROPERTIES SUFFIX ".elf" LINK_DEPENDS "${radix_linker_script}")
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
    target_compile_options(${target} PRIVATE ${radix_compile_options} ${ARGN})
    target_link_options(${target} PRIVATE ${radix_link_options} ${ARGN}
                        "-Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map")
endfunction()

radix_image(radix)
radix_image(radix-checked -fsanitize=undefined -fsanitize-undefined-trap-on-error)

add_custom_command(TARGET radix POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" -O binary "$<TARGET_FILE:radix>" "$<TARGET_FILE_DIR:radix>/radix.bin"
    COMMAND "${CMAKE_OBJCOPY}" -O ihex "$<TARGET_FILE:radix>" "$<TARGET_FILE_DIR:radix>/radix.hex"
    COMMAND "${CMAKE_OBJDUMP}" -S -C "$<TARGET_FILE:radix>" > "$<TARGET_FILE_DIR:radix>/radix.lst"
    COMMAND "${CMAKE_SIZE}" "$<TARGET_FILE:radix>"
    COMMENT "radix.bin, radix.hex, radix.lst"
    VERBATIM)

# flash: radix.hex into the board through OpenOCD (cmake --build --preset firmware --target flash).
set(radix_openocd_config "${CMAKE_SOURCE_DIR}/cmake/openocd.cfg")
find_program(OPENOCD openocd)
if(OPENOCD)
    add_custom_target(flash
        COMMAND "${OPENOCD}" -f "${radix_openocd_config}"
                -c "program {$<TARGET_FILE_DIR:radix>/radix.hex} verify reset exit"
        COMMENT "radix.hex to the board through OpenOCD"
        USES_TERMINAL
        VERBATIM)
else()
    add_custom_target(flash
        COMMAND "${CMAKE_COMMAND}" -E echo "flash needs openocd: scripts/install-deps installs it"
        COMMAND "${CMAKE_COMMAND}" -E false
        VERBATIM)
endif()
add_dependencies(flash radix)
