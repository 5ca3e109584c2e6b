// The tray needs the icon as an image file; the PNG is kept as it is.
    .section .rodata
    .global orven_icon_32x32_png
    .global orven_icon_32x32_png_end
orven_icon_32x32_png:
    .incbin "icons/32x32.png"
orven_icon_32x32_png_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
