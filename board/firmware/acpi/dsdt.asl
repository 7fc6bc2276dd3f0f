/*
 * The board's DSDT. The drivers find the firmware's shared buffers through three named
 * 32-bit constants: RAMB (the variable mailbox buffer), NQFL (the flash hand-off record) and
 * NQVM (the variable-service hand-off record). The values need all 32 bits so that the
 * compiler encodes each with the DWord prefix (0x0C); board/firmware/acpi/acpi_layout.h
 * holds the same addresses for the board side.
 */
DefinitionBlock ("", "DSDT", 2, "BSPBRD", "BSPDSDT", 0x00000001)
{
    Name (RAMB, 0x7AE51000)
    Name (NQFL, 0x7AE61000)
    Name (NQVM, 0x7AE62000)

    Scope (\_SB)
    {
        Device (PCI0)
        {
            Name (_HID, EisaId ("PNP0A08"))
            Name (_CID, EisaId ("PNP0A03"))
            Name (_UID, Zero)
        }
    }
}
