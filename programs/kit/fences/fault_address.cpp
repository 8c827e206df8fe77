/*
 * Works out which data addresses a faulting instruction may have touched. An access violation that
 * carries its address is answered from the record; otherwise the instruction's prefixes, opcode
 * and operand bytes are decoded as 32-bit code and combined with the saved registers. A count of 0
 * means that no address could be told, and access stays -1 for decoded ones.
 */
#include "programs/kit/fences/fault_address.h"

namespace {

/* Whether an opcode is followed by a ModRM byte: two-byte (after 0F) and one-byte maps. */
bool two_byte_has_modrm(uint8_t op) {
    if (op >= 0x04 && op <= 0x0B) return false;
    if (op == 0x0E || op == 0x77 || (op >= 0x30 && op <= 0x37)) return false;
    // Near conditional jumps carry a displacement and BSWAP has its register in the opcode, so
    // neither has a ModRM byte.
    if ((op >= 0x80 && op <= 0x8F) || (op >= 0xC8 && op <= 0xCF)) return false;
    return !(op == 0xA0 || op == 0xA1 || op == 0xA2 || op == 0xA8 || op == 0xA9 || op == 0xAA);
}

bool one_byte_has_modrm(uint8_t op) {
    // Below 0x40 the opcodes run in rows of eight whose first four forms take ModRM: 0x03 does,
    // 0x05 (add eax, immediate) does not.
    if (op < 0x40) return (op & 7) < 4;
    return op == 0x62 || op == 0x63 || op == 0x69 || op == 0x6B || (op >= 0x80 && op <= 0x8F) || op == 0xC0 ||
           op == 0xC1 || (op >= 0xC4 && op <= 0xC7) || (op >= 0xD0 && op <= 0xD3) || (op >= 0xD8 && op <= 0xDF) ||
           op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF;
}

uint32_t reg(const CONTEXT &c, int n) {
    // The order is that of the x86 register numbers, so an encoded number indexes it directly.
    const DWORD regs[8] = {c.Eax, c.Ecx, c.Edx, c.Ebx, c.Esp, c.Ebp, c.Esi, c.Edi};
    return regs[n & 7];
}

uint32_t u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

/* The address a ModRM byte (at m) names, or false for a register operand. */
bool modrm_address(const CONTEXT &c, const uint8_t *m, uint32_t *address) {
    int mod = m[0] >> 6, rm = m[0] & 7;
    if (mod == 3) return false;
    const uint8_t *next = m + 1;
    uint32_t a;
    // rm 4 means a SIB byte follows. For 8B 44 8E 10, ModRM 0x44 gives mod 1 and rm 4, and SIB
    // 0x8E gives scale 2, index ecx, base esi: with ecx 3 and esi 0x1000 the sum is 0x100C, and
    // the displacement makes it 0x101C.
    if (rm == 4) {
        int scale = next[0] >> 6, index = next[0] >> 3 & 7, base = next[0] & 7;
        ++next;
        a = index == 4 ? 0 : reg(c, index) << scale;
        // Base 5 with mod 0 stands for a 32-bit displacement instead of ebp.
        if (base == 5 && mod == 0)
            a += u32(next), next += 4;
        else
            a += reg(c, base);
    } else if (rm == 5 && mod == 0) {
        a = u32(next), next += 4;
    } else {
        a = reg(c, rm);
    }
    // The byte is sign-extended, so 0xFC subtracts 4.
    if (mod == 1) a += (uint32_t)(int32_t)(int8_t)next[0];
    if (mod == 2) a += u32(next);
    *address = a;
    return true;
}

}  // namespace

FaultAddresses fault_addresses(const EXCEPTION_RECORD &crash, const CONTEXT &c) {
    FaultAddresses out = {{0, 0}, 0, -1};
    /* 0xffffffff: a general protection fault, address unknown. */
    if (crash.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && crash.NumberParameters >= 2 &&
        crash.ExceptionInformation[1] != 0xffffffff) {
        out.address[out.count++] = (uint32_t)crash.ExceptionInformation[1];
        // Other codes, such as 8 for an execution fault, become -1.
        out.access = crash.ExceptionInformation[0] == 1 ? 1 : crash.ExceptionInformation[0] == 0 ? 0 : -1;
        return out;
    }
    if (crash.ExceptionCode != EXCEPTION_ACCESS_VIOLATION && crash.ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION)
        return out;
    uint8_t code[16];
    // A bad instruction pointer makes this call fail instead of faulting again inside the handler.
    if (!ReadProcessMemory(GetCurrentProcess(), crash.ExceptionAddress, code, sizeof code, nullptr)) return out;
    const uint8_t *p = code;
    bool address_16 = false, segment = false;
    for (; p < code + 4; ++p) { /* room left for opcode, ModRM, SIB and displacement */
        uint8_t b = *p;
        bool other_prefix = b == 0x66 || b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x2E || b == 0x36 || b == 0x3E ||
                            b == 0x26;
        if (b == 0x67)
            address_16 = true;
        else if (b == 0x64 || b == 0x65)
            segment = true; /* fs, gs: not a flat address */
        else if (!other_prefix)
            break;
    }
    if (address_16 || segment) return out;
    uint8_t op = *p++;
    // Which of the two pointers faulted is not worked out: both are returned, even for stos or
    // lods, which use one, and the caller tests each.
    if ((op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF)) { /* movs, cmps, stos, lods, scas */
        out.address[out.count++] = c.Edi;
        out.address[out.count++] = c.Esi;
        return out;
    }
    if (op >= 0xA0 && op <= 0xA3) { /* mov between eax and an absolute address */
        out.address[out.count++] = u32(p);
        return out;
    }
    bool modrm;
    // In 32-bit code these bytes are LES and LDS unless the next byte's top two bits are set,
    // which makes them VEX prefixes.
    if ((op == 0xC4 || op == 0xC5) && (p[0] >> 6) == 3) { /* VEX: the opcode map's, then ModRM */
        int map = op == 0xC5 ? 1 : p[0] & 0x1F;
        p += op == 0xC5 ? 1 : 2;
        ++p;
        modrm = map >= 1 && map <= 3;
    } else if (op == 0x0F) {
        uint8_t second = *p++;
        if (second == 0x38 || second == 0x3A) ++p;
        modrm = second == 0x38 || second == 0x3A || two_byte_has_modrm(second);
    } else {
        modrm = one_byte_has_modrm(op);
    }
    uint32_t address;
    if (modrm && modrm_address(c, p, &address)) out.address[out.count++] = address;
    return out;
}
