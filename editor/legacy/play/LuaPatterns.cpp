/*
 * Implements string.find, string.match, string.gmatch and string.gsub as a recursive backtracking
 * matcher whose work is bounded. Match walks the pattern. It hands single classes to SingleMatch,
 * quantifiers to MaxExpand and MinExpand, captures to StartCapture and EndCapture, and %b, %f and
 * back-references to their own helpers. MatchState holds the subject and pattern bounds, the
 * capture stack, the remaining recursion depth and a step count that Step checks against
 * kScriptPatternMaxSteps. Each entry point calls Prepare once, which resets the steps, and calls
 * Reprepare before every start position, which clears the captures and depth. The exceptions are
 * gmatch, which resets the steps on each step, and plain find, which skips matching entirely.
 */
#include "editor/legacy/play/LuaPatterns.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>

namespace {

constexpr int kMaxCaptures = 32;
// Match takes one unit of depth on entry and gives it back at done, so this caps C recursion for
// one start position; Reprepare refills it.
constexpr int kMaxDepth = 200;
// Capture lengths double as markers: -1 is an open capture still waiting for its ')', and -2 is a
// "()" capture that yields a position, not text.
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
constexpr char kEsc = '%';
// If any of these characters appears in the pattern, find must run the matcher instead of a plain
// byte search.
constexpr const char* kSpecials = "^$*+?.([%-";

struct MatchState {
    const char* srcInit = nullptr;
    const char* srcEnd = nullptr;
    const char* patEnd = nullptr;
    lua_State* L = nullptr;
    int depth = kMaxDepth;
    int level = 0;
    uint64_t steps = 0;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMaxCaptures];
};

// Every SingleMatch, every Match entry and every %b character costs one step, so all backtracking
// paths count. luaL_error jumps out of the whole match.
void Step(MatchState* ms) {
    if (++ms->steps > kScriptPatternMaxSteps) luaL_error(ms->L, "pattern too complex for its subject");
}

// Returns the pointer just past one class: "%a" spans 2 bytes, "[a-z]" ends past its ']', and
// anything else spans 1 byte. Because the loop is a do-while, a ']' right after '[' or '[^' is a
// member, as in "[]]".
const char* ClassEnd(MatchState* ms, const char* p) {
    if (*p++ == kEsc) {
        if (p == ms->patEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    }
    if (*(p - 1) == '[') {
        if (*p == '^') ++p;
        do {
            if (p == ms->patEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEsc && p < ms->patEnd) ++p;
        } while (*p != ']');
        return p + 1;
    }
    return p;
}

// Letter classes test with ctype, and an uppercase letter negates the result, so %D matches
// non-digits. Any other character matches only itself, so "%." is a literal dot.
bool MatchClass(int c, int cl) {
    bool res;
    switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c); break;
        case 'c': res = std::iscntrl(c); break;
        case 'd': res = std::isdigit(c); break;
        case 'g': res = std::isgraph(c); break;
        case 'l': res = std::islower(c); break;
        case 'p': res = std::ispunct(c); break;
        case 's': res = std::isspace(c); break;
        case 'u': res = std::isupper(c); break;
        case 'w': res = std::isalnum(c); break;
        case 'x': res = std::isxdigit(c); break;
        default: return cl == c;
    }
    return std::isupper(cl) ? !res : res;
}

// p points at '[', ec at the closing ']'.
bool MatchBracketClass(int c, const char* p, const char* ec) {
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        ++p;
    }
    while (++p < ec) {
        if (*p == kEsc) {
            ++p;
            if (MatchClass(c, static_cast<unsigned char>(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (static_cast<unsigned char>(*(p - 2)) <= c && c <= static_cast<unsigned char>(*p)) return sig;
        } else if (static_cast<unsigned char>(*p) == c) {
            return sig;
        }
    }
    // Reaching ']' with no member matched gives false for a plain set and true for a negated one.
    return !sig;
}

// Returns false at the end of the subject, which is where every quantifier loop stops. ep is past
// the class, so ep - 1 is the ']' of a bracket set.
bool SingleMatch(MatchState* ms, const char* s, const char* p, const char* ep) {
    Step(ms);
    if (s >= ms->srcEnd) return false;
    const int c = static_cast<unsigned char>(*s);
    switch (*p) {
        case '.': return true;
        case kEsc: return MatchClass(c, static_cast<unsigned char>(*(p + 1)));
        case '[': return MatchBracketClass(c, p, ep - 1);
        default: return static_cast<unsigned char>(*p) == c;
    }
}

const char* Match(MatchState* ms, const char* s, const char* p);

// For %bxy, p points at x. Nesting is counted, so on "(a(b))" starting at the first '(' the result
// points past the final ')'. A subject that never balances gives null.
const char* MatchBalance(MatchState* ms, const char* s, const char* p) {
    if (p >= ms->patEnd - 1) luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (s >= ms->srcEnd || *s != *p) return nullptr;
    const char b = *p, e = *(p + 1);
    int open = 1;
    while (++s < ms->srcEnd) {
        Step(ms);
        if (*s == e) {
            if (--open == 0) return s + 1;
        } else if (*s == b) {
            ++open;
        }
    }
    return nullptr;
}

// Greedy: counts the longest run i, then tries the rest of the pattern from s + i, giving back one
// byte at a time. For "a*b" on "aab", i is 2 and the rest matches at 'b' on the first try.
const char* MaxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (SingleMatch(ms, s + i, p, ep)) ++i;
    while (i >= 0) {
        if (const char* res = Match(ms, s + i, ep + 1)) return res;
        --i;
    }
    return nullptr;
}

// Lazy: tries the rest of the pattern first, and consumes one more byte only when that fails.
const char* MinExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* res = Match(ms, s, ep + 1)) return res;
        if (SingleMatch(ms, s, p, ep)) ++s;
        else return nullptr;
    }
}

// The capture is pushed before the rest of the pattern is matched, so a later ')' or %n can see
// it. It is popped on failure, leaving level as it was for the next backtracking path.
const char* StartCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    if (ms->level >= kMaxCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[ms->level].init = s;
    ms->capture[ms->level].len = what;
    ++ms->level;
    const char* res = Match(ms, s, p);
    if (!res) --ms->level;
    return res;
}

// Closes the innermost capture still open. On failure it is reopened, so another path can close it
// at a different length.
const char* EndCapture(MatchState* ms, const char* s, const char* p) {
    int l = -1;
    for (int k = ms->level - 1; k >= 0; --k) {
        if (ms->capture[k].len == kCapUnfinished) {
            l = k;
            break;
        }
    }
    if (l < 0) luaL_error(ms->L, "invalid pattern capture");
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = Match(ms, s, p);
    if (!res) ms->capture[l].len = kCapUnfinished;
    return res;
}

const char* MatchCapture(MatchState* ms, const char* s, int digit) {
    // %0 gives l = -1 and raises, because back-references count from %1.
    const int l = digit - '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    const size_t len = static_cast<size_t>(ms->capture[l].len);
    if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0) return s + len;
    return nullptr;
}

// Elements that need no recursion advance p and s and continue the loop. Every other outcome
// leaves through done, which returns the depth unit.
const char* Match(MatchState* ms, const char* s, const char* p) {
    if (ms->depth-- == 0) luaL_error(ms->L, "pattern too complex");
    Step(ms);
    while (p != ms->patEnd) {
        switch (*p) {
            case '(':
                // "()" records a position and skips both parentheses; "(" alone opens a text
                // capture.
                s = *(p + 1) == ')' ? StartCapture(ms, s, p + 2, kCapPosition) : StartCapture(ms, s, p + 1, kCapUnfinished);
                goto done;
            case ')':
                s = EndCapture(ms, s, p + 1);
                goto done;
            case '$':
                // '$' anchors only as the last pattern character; anywhere else it falls through
                // as a literal '$'.
                if (p + 1 != ms->patEnd) break;
                s = s == ms->srcEnd ? s : nullptr;
                goto done;
            case kEsc:
                switch (*(p + 1)) {
                    case 'b':
                        s = MatchBalance(ms, s, p + 2);
                        if (!s) goto done;
                        // Skips the four pattern bytes "%bxy".
                        p += 4;
                        continue;
                    case 'f': {
                        p += 2;
                        if (*p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                        const char* ep = ClassEnd(ms, p);
                        // A frontier matches where the previous byte is outside the set and the
                        // current byte is inside it. Both subject ends count as byte 0, so
                        // "%f[%w]" matches before the first letter of a subject.
                        const int prev = s == ms->srcInit ? 0 : static_cast<unsigned char>(*(s - 1));
                        const int cur = s < ms->srcEnd ? static_cast<unsigned char>(*s) : 0;
                        if (!MatchBracketClass(prev, p, ep - 1) && MatchBracketClass(cur, p, ep - 1)) {
                            p = ep;
                            continue;
                        }
                        s = nullptr;
                        goto done;
                    }
                    case '0': case '1': case '2': case '3': case '4':
                    case '5': case '6': case '7': case '8': case '9':
                        s = MatchCapture(ms, s, static_cast<unsigned char>(*(p + 1)));
                        if (!s) goto done;
                        p += 2;
                        continue;
                    default: break;
                }
                break;
            default: break;
        }
        // A single character class, maybe with a quantifier.
        {
            const char* ep = ClassEnd(ms, p);
            // q is the quantifier after the class, or '\0' when the class ends the pattern.
            const char q = ep < ms->patEnd ? *ep : '\0';
            if (!SingleMatch(ms, s, p, ep)) {
                // *, ? and - accept zero occurrences, so a failed single match skips the element
                // instead of failing.
                if (q == '*' || q == '?' || q == '-') {
                    p = ep + 1;
                    continue;
                }
                s = nullptr;
                goto done;
            }
            switch (q) {
                case '?': {
                    // '?' first tries the rest with this byte consumed, then falls back to
                    // skipping the element.
                    if (const char* res = Match(ms, s + 1, ep + 1)) {
                        s = res;
                        goto done;
                    }
                    p = ep + 1;
                    continue;
                }
                // One byte has already matched for '+', so the greedy run starts at s + 1.
                case '+': s = MaxExpand(ms, s + 1, p, ep); goto done;
                case '*': s = MaxExpand(ms, s, p, ep); goto done;
                case '-': s = MinExpand(ms, s, p, ep); goto done;
                default:
                    ++s;
                    p = ep;
                    continue;
            }
        }
    }
done:
    ++ms->depth;
    return s;
}

// With no explicit captures, index 0 stands for the whole match s..e. A position capture pushes a
// 1-based index into the subject.
void PushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    if (i >= ms->level) {
        if (i != 0) luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        return;
    }
    const ptrdiff_t l = ms->capture[i].len;
    if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
    if (l == kCapPosition) lua_pushinteger(ms->L, (ms->capture[i].init - ms->srcInit) + 1);
    else lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

int PushCaptures(MatchState* ms, const char* s, const char* e) {
    // When there are no captures, match and gmatch (non-null s) return the whole match as one
    // value, while find passes null and adds nothing after its two indices.
    const int n = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, n, "too many captures");
    for (int i = 0; i < n; ++i) PushOneCapture(ms, i, s, e);
    return n;
}

// strpbrk stops at '\0', so each NUL-separated piece is scanned in turn. upto <= l also covers the
// last piece, which ends at the terminator of the Lua string.
bool NoSpecials(const char* p, size_t l) {
    size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, kSpecials)) return false;
        upto += std::strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

// Each hit of the first byte from memchr is checked with memcmp against the rest, and l1 limits
// the search to starts where the whole needle fits. For "abcabd" and "abd": l2 = 2 and l1 = 4; the
// hit at 0 fails on "bc", the hit at 3 matches, so 3 is returned.
const char* MemFind(const char* s1, size_t l1, const char* s2, size_t l2) {
    if (l2 == 0) return s1;
    if (l2 > l1) return nullptr;
    --l2;
    l1 -= l2;
    const char* init;
    while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
        ++init;
        if (std::memcmp(init, s2 + 1, l2) == 0) return init - 1;
        l1 -= static_cast<size_t>(init - s1);
        s1 = init;
    }
    return nullptr;
}

// Converts a 1-based Lua position that may be negative: -2 on a length of 5 gives 4, while 0 and
// anything below -len give 1. Positions past len + 1 are left for the caller to reject.
size_t StartIndex(lua_Integer pos, size_t len) {
    if (pos > 0) return static_cast<size_t>(pos);
    if (pos == 0) return 1;
    if (pos < -static_cast<lua_Integer>(len)) return 1;
    return len + static_cast<size_t>(pos) + 1;
}

// The subject and pattern at 1 and 2, checked against the size limits.
void CheckedArgs(lua_State* L, const char** s, size_t* ls, const char** p, size_t* lp) {
    *s = luaL_checklstring(L, 1, ls);
    *p = luaL_checklstring(L, 2, lp);
    if (*ls > kScriptPatternMaxSubject)
        luaL_error(L, "string subject longer than the %d-byte limit of pattern functions", int(kScriptPatternMaxSubject));
    if (*lp > kScriptPatternMaxPattern)
        luaL_error(L, "pattern longer than the %d-byte limit", int(kScriptPatternMaxPattern));
}

void Prepare(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patEnd = p + lp;
    ms->steps = 0;
}

void Reprepare(MatchState* ms) {
    ms->level = 0;
    ms->depth = kMaxDepth;
}

int FindAux(lua_State* L, bool find) {
    size_t ls, lp;
    const char *s, *p;
    CheckedArgs(L, &s, &ls, &p, &lp);
    const size_t init = StartIndex(luaL_optinteger(L, 3, 1), ls) - 1;
    // init equal to ls is still allowed, so an empty pattern can match at the very end.
    if (init > ls) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || NoSpecials(p, lp))) {
        if (const char* s2 = MemFind(s + init, ls - init, p, lp)) {
            lua_pushinteger(L, (s2 - s) + 1);
            lua_pushinteger(L, static_cast<lua_Integer>((s2 - s) + lp));
            return 2;
        }
    } else {
        MatchState ms;
        const char* s1 = s + init;
        // Only a leading '^' anchors. It is stripped, so Match never sees it.
        const bool anchor = *p == '^';
        if (anchor) {
            ++p;
            --lp;
        }
        Prepare(&ms, L, s, ls, p, lp);
        do {
            Reprepare(&ms);
            if (const char* e = Match(&ms, s1, p)) {
                if (find) {
                    lua_pushinteger(L, (s1 - s) + 1);
                    lua_pushinteger(L, e - s);
                    return PushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(&ms, s1, e);
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int StrFind(lua_State* L) { return FindAux(L, true); }
int StrMatch(lua_State* L) { return FindAux(L, false); }

// Lives in the userdata held as upvalue 3 of the iterator. lastMatch stops an empty match from
// being returned at the spot where the previous match ended.
struct GMatchState {
    const char* src;
    const char* p;
    const char* lastMatch;
    MatchState ms;
};

int GMatchStep(lua_State* L) {
    GMatchState* gm = static_cast<GMatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    // The iterator may be called from a different coroutine than the one that made it, and each
    // step gets a fresh step budget.
    gm->ms.L = L;
    gm->ms.steps = 0;
    // Returning 0 values yields nil, which ends a generic for loop.
    for (const char* src = gm->src; src <= gm->ms.srcEnd; ++src) {
        Reprepare(&gm->ms);
        const char* e = Match(&gm->ms, src, gm->p);
        if (e && e != gm->lastMatch) {
            gm->src = gm->lastMatch = e;
            return PushCaptures(&gm->ms, src, e);
        }
    }
    return 0;
}

int StrGmatch(lua_State* L) {
    size_t ls, lp;
    const char *s, *p;
    CheckedArgs(L, &s, &ls, &p, &lp);
    size_t init = StartIndex(luaL_optinteger(L, 3, 1), ls) - 1;
    // After settop the userdata lands at index 3, so the closure's three upvalues are the subject,
    // the pattern and the state, which keeps s and p valid for the iterator's lifetime.
    lua_settop(L, 2);  // the subject and pattern stay alive as upvalues
    GMatchState* gm = static_cast<GMatchState*>(lua_newuserdatauv(L, sizeof(GMatchState), 0));
    // Clamping past srcEnd leaves the loop in GMatchStep with no start position to try.
    if (init > ls) init = ls + 1;
    Prepare(&gm->ms, L, s, ls, p, lp);
    gm->src = s + init;
    gm->p = p;
    gm->lastMatch = nullptr;
    lua_pushcclosure(L, GMatchStep, 3);
    return 1;
}

// In the replacement, %% gives '%', %0 gives the whole match, and %1 to %9 give captures converted
// by luaL_tolstring. When the pattern has no captures, %1 also gives the whole match.
void AddReplacementString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    size_t l;
    const char* news = lua_tolstring(L, 3, &l);
    const char* p;
    while ((p = static_cast<const char*>(std::memchr(news, kEsc, l))) != nullptr) {
        luaL_addlstring(b, news, static_cast<size_t>(p - news));
        ++p;
        if (*p == kEsc) {
            luaL_addchar(b, *p);
        } else if (*p == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else if (std::isdigit(static_cast<unsigned char>(*p))) {
            PushOneCapture(ms, *p - '1', s, e);
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(b);
        } else {
            luaL_error(L, "invalid use of '%c' in replacement string", kEsc);
        }
        l -= static_cast<size_t>(p + 1 - news);
        news = p + 1;
    }
    luaL_addlstring(b, news, l);
}

// True when the match was replaced by something else than itself.
bool AddValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int tr) {
    // A function receives every capture, and a table is indexed by the first capture. A false or
    // nil result keeps the matched text and counts as unchanged.
    lua_State* L = ms->L;
    switch (tr) {
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = PushCaptures(ms, s, e);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            PushOneCapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default:
            AddReplacementString(ms, b, s, e);
            return true;
    }
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        luaL_addlstring(b, s, static_cast<size_t>(e - s));
        return false;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
    return true;
}

int StrGsub(lua_State* L) {
    size_t srcl, lp;
    const char *src, *p;
    CheckedArgs(L, &src, &srcl, &p, &lp);
    const char* lastMatch = nullptr;
    const int tr = lua_type(L, 3);
    // The default srcl + 1 exceeds the number of possible matches, empty ones included, so it
    // never cuts the replacement short.
    const lua_Integer maxS = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    luaL_argexpected(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                     "string/function/table");
    const bool anchor = *p == '^';
    if (anchor) {
        ++p;
        --lp;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    Prepare(&ms, L, src, srcl, p, lp);
    lua_Integer n = 0;
    bool changed = false;
    while (n < maxS) {
        Reprepare(&ms);
        const char* e = Match(&ms, src, p);
        // An empty match right where the last match ended is skipped, and one byte is copied
        // instead. This is what keeps the loop moving through the subject.
        if (e && e != lastMatch) {
            ++n;
            changed = AddValue(&ms, &b, src, e, tr) || changed;
            src = lastMatch = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor) break;
    }
    // When no replacement differed from its match, the original string argument is returned as it
    // is.
    if (!changed) {
        lua_pushvalue(L, 1);
    } else {
        luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
        luaL_pushresult(&b);
    }
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace

void ScriptInstallPatternFunctions(lua_State* L, int stringTable) {
    // Made absolute because every push below would shift a negative index.
    stringTable = lua_absindex(L, stringTable);
    const luaL_Reg fns[] = {{"find", StrFind}, {"match", StrMatch}, {"gmatch", StrGmatch}, {"gsub", StrGsub}};
    for (const luaL_Reg& r : fns) {
        lua_pushcfunction(L, r.func);
        lua_setfield(L, stringTable, r.name);
    }
}
