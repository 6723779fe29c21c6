; Oxbel ROM: selection of the filing system, the session with the server across resets,
; and the boot. Included by oxbel.s.

; state_reset: forget the session; drive 0, directory $, for both current and library.
; Destroys A, Y.
state_reset
        ldy #ws_boot
_clear  lda #0
        sta (ws),y
        dey
        bpl _clear
        lda #'$'
        ldy #ws_dir
        sta (ws),y
        ldy #ws_libdir
        sta (ws),y
        lda #92
        ldy #ws_fsnum
        sta (ws),y
        lda #0
        ldy #ws_try_sp
        sta (ws),y
        rts

; fs_select: make Oxbel the current filing system: the old one is told, the vectors point at
; this ROM through the extended vectors, the ROMs are told, and the server's session is set up.
; A server that does not answer is said on the screen; the next request tries again.
; Destroys A, X, Y.
fs_select
        lda #6                  ; a new filing system is taking over
        jsr call_fscv
        jsr ws_set
        lda #$a8                ; where the extended vector table is
        ldx #0
        ldy #$ff
        jsr osbyte
        stx data
        sty data+1
        php
        sei
        ldy #extvec_first
        ldx #0
_vec    lda handlers,x
        sta (data),y
        iny
        lda handlers+1,x
        sta (data),y
        iny
        lda romsel_copy
        sta (data),y
        iny
        inx
        inx
        cpx #14
        bne _vec
        ldx #0
        ldy #<extvec_entry
_point  tya
        sta filev,x
        lda #>extvec_entry
        sta filev+1,x
        iny
        iny
        iny
        inx
        inx
        cpx #14
        bne _point
        plp
        lda #$8f                ; service call &0F: the vectors have changed
        ldx #$0f
        ldy #0
        jsr osbyte
        jsr ws_set
        ldy #ws_selected
        lda #1
        sta (ws),y
        jmp session_start

call_fscv
        jmp (fscv)

handlers
        .word file_handler, args_handler, bget_handler, bput_handler
        .word gbpb_handler, find_handler, fsc_handler

; session_start: after a soft BREAK the server is given the drive state the ROM kept
; (request 254); otherwise, or when that gets no answer (the server was restarted), a session
; is opened afresh (request 255, then 254). No answer at all is said in one line.
; Destroys A, X, Y.
session_start
        ldy #ws_session
        lda (ws),y
        cmp #session_open
        bne _open
        jsr try_restore
        bcc _done
_open   ldy #ws_session
        lda #0
        sta (ws),y
        jsr try_ensure
        bcs _none
_done   rts
_none   jsr print_inline
        .text "Oxbel: no answer on "
        .byte 0
        jsr print_link_name
        jsr print_inline
        .text " (*HELP OXBEL)"
        .byte 0
        jmp osnewl

; try_restore, try_ensure: session_restore and session_ensure, giving C set on a time-out
; instead of raising the error. Destroy A, X, Y.
try_restore
        jsr try_begin
        jsr session_restore
        jmp try_end
try_ensure
        jsr try_begin
        jsr session_ensure
        jmp try_end

; try_begin: until try_end, a time-out returns from try_begin's caller with C set instead of
; raising an error. Destroys A, X, Y.
try_begin
        tsx
        inx                     ; the stack as it will be after try_begin's own return
        inx
        txa
        ldy #ws_try_sp
        sta (ws),y
        clc
        rts

try_end
        ldy #ws_try_sp
        lda #0
        sta (ws),y
        clc
        rts

; session_ensure: open the session unless it is open: request 255 with the ROM's version
; (the server answers with its filing system number), then the drive state (request 254).
; Destroys A, X, Y.
session_ensure
        ldy #ws_session
        lda (ws),y
        cmp #session_open
        beq _done
        lda #255
        ldx #CLIENT_VERSION
        jsr request2_raw
        jsr recv_byte_reply
        ldy #ws_fsnum
        sta (ws),y
        jsr exchange_end
        ldy #ws_session
        lda #session_open
        sta (ws),y
        jmp session_restore
_done   rts

; session_restore: request 254 with the drive state; the reply is the boot option of the
; current drive. Destroys A, X, Y.
session_restore
        ldy #ws_req
        lda #254
        sta (ws),y
        ldx #ws_drive
_copy   txa
        tay
        lda (ws),y
        pha
        tya
        clc
        adc #ws_req
        tay
        pla
        sta (ws),y
        inx
        cpx #ws_libdir+1
        bne _copy
        lda #5
        jsr exchange_begin_raw
        jsr send_request_frame
        jsr recv_byte_reply
        ldy #ws_boot
        sta (ws),y
        jmp exchange_end

; run_boot: SHIFT-BREAK: *LOAD, *RUN or *EXEC !BOOT by the boot option. Destroys A, X, Y.
run_boot
        jsr ws_set
        ldy #ws_session
        lda (ws),y
        cmp #session_open
        bne _none
        ldy #ws_boot
        lda (ws),y
        and #3
        beq _none
        tay
        ldx boot_commands-1,y
        ldy #>boot_load
        jmp oscli
_none   rts

boot_commands
        .byte <boot_load, <boot_run, <boot_exec
boot_load
        .text "LOAD !BOOT"
        .byte 13
boot_run
        .text "RUN !BOOT"
        .byte 13
boot_exec
        .text "EXEC !BOOT"
        .byte 13
        .cerror (>boot_load) != (>boot_exec), "the boot commands must share a page"
