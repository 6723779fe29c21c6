; A BBC program of the test kit that runs the ROM itself (oxbel.s, assembled with the parallel
; link driver, at &8000) on the kit's 6502: it calls the ROM's OSFILE handler for each entry of
; a script the test has put in memory, so that whole loads and saves go through the ROM's own
; requests and frames, then stops. Assembled with 64tass -a -b -I rom and the ROM's -D LINK,
; VERSION and CLIENT_VERSION.
;
; The script at &0400 is a list of 4-byte entries, ended by one whose block address is 0:
;   function (OSFILE A), parameter block address (2 bytes), result   the result is the A that
;                                                                    OSFILE gave
; With the byte at &03F2 0 the program runs with interrupts disabled; with 1 it runs with them
; enabled, and the kit's 100 Hz tick enters a handler that clears the system VIA's flag. The
; ROM disables them itself for each exchange, and gives the caller's state back.
;
; When the script is done the status byte at &03F0 is 0; when the ROM raised an error, 3, with
; the error's number at &03F3. The program then loops at stop (&C003).
;
; The byte at &03F4, when it is not 0, counts the ROM's looks at ESCAPE down to one at which a
; key is held; the byte at &03F5 says what happens there:
;   0  ESCAPE is held, and the error that the ROM raises ends the run (status 3, as above);
;   1  ESCAPE is held; after the error the run goes on with the script's next entry, the ROM
;      entered again as after a soft BREAK (its workspace kept);
;   2  BREAK is pressed: the user VIA is reset (as the reset line does: port B inputs, the PCR
;      0, so that CB2 is an input, no flags), and the run goes on as after the error of 1.
; The ROM's result of the entry cut short is left as it was. The byte at &03F6 is the type of
; the last BREAK that OSBYTE &FD gives: 1 for power-on, 0 for a soft BREAK, which the harness
; sets when it enters the ROM again.
;
; In place of the MOS: OSBYTE (&FD as above; &81, the ROM's look at ESCAPE, says no key is
; held but at the look above; the rest give X = Y = 0), GSINIT and GSREAD for a plain file name,
; and OSWRCH and the other calls as RTS.

        .include "oxbel.s"

entry   = $0400                 ; the script
status  = $03f0
interrupts = $03f2
error_number = $03f3
escape_after = $03f4
cut_kind = $03f5
last_break = $03f6
cut_escape_on = 1
cut_break = 2
rom_number = 12
workspace_page = $0e
sp      = $70                   ; the script entry

        * = $c000
        jmp run
stop    jmp stop

run     lda #<entry
        sta sp
        lda #>entry
        sta sp+1
reset   ldx #$ff
        txs
        sei
        lda #rom_number
        sta romsel_copy
        lda #2                  ; the MOS offers the ROM its private workspace
        ldx #rom_number
        ldy #workspace_page
        jsr service
        lda interrupts
        beq next
        cli
next    ldy #0
        lda (sp),y
        pha                     ; the function
        iny
        lda (sp),y
        tax
        iny
        lda (sp),y
        beq finish
        tay
        pla
        jsr file_handler
        ldy #3
        sta (sp),y
        jsr advance
        jmp next
finish  lda #0
halt    sta status
        jmp stop

; advance: sp to the script's next entry. Destroys A.
advance clc
        lda sp
        adc #4
        sta sp
        bcc +
        inc sp+1
+       rts

; go_on: after the error or the BREAK of a cut, the script's next entry, the ROM entered again
; as after a soft BREAK.
go_on   jsr advance
        lda #0
        sta last_break
        jmp reset

; break_key: BREAK, as the reset line leaves the user VIA.
break_key
        lda #0
        sta $fe62               ; DDRB: port B inputs
        sta $fe6c               ; PCR: CB2 an input
        lda #$7f
        sta $fe6e               ; IER: no interrupts
        sta $fe6d               ; IFR: no flags
        jmp go_on

; irq: BRK (an error the ROM raised: its number after the BRK) or the 100 Hz tick.
irq     pha
        txa
        pha
        tsx
        lda $0103,x             ; the flags pushed: B set for a BRK
        and #$10
        bne _brk
        lda $fe4d
        and #$40
        beq +
        sta $fe4d
+       pla
        tax
        pla
        rti
_brk    lda error_block+1
        sta error_number
        lda cut_kind
        bne go_on
        lda #3
        bne halt

; The MOS's calls.
mos_osbyte
        ldx #0
        ldy #0
        cmp #$fd
        bne +
        ldx last_break
+       cmp #$81
        bne +
        ldx escape_after
        beq +
        dex
        stx escape_after
        bne _free
        lda cut_kind
        cmp #cut_break
        beq break_key
        lda #$81
        ldx #$ff                ; X = Y = &FF: ESCAPE is held
        ldy #$ff
        rts
_free   ldx #0
+       rts

; GSINIT: skip spaces; A = the first character, Z set when there is none.
mos_gsinit
        lda (text_ptr),y
        cmp #' '
        bne +
        iny
        bne mos_gsinit
+       cmp #13
        rts

; GSREAD: the next character in A and C clear, or C set at the end of the name.
mos_gsread
        lda (text_ptr),y
        cmp #13
        beq +
        cmp #' '
        beq +
        iny
        clc
        rts
+       sec
mos_rts rts

        * = gsinit
        jmp mos_gsinit
        * = gsread
        jmp mos_gsread
        * = osasci
        jmp mos_rts
        * = osnewl
        jmp mos_rts
        * = oswrch
        jmp mos_rts
        * = osword
        jmp mos_rts
        * = osbyte
        jmp mos_osbyte
        * = oscli
        jmp mos_rts
        * = $fffe
        .word irq
