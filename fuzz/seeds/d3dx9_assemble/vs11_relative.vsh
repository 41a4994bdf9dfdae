vs_1_1
dcl_position v0
mov a0.x, v0.x
mov r0, c[a0.x]
add r0, r0, c1
mov oPos, r0
