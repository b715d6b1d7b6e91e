#!/usr/bin/env python3
"""asn1gen: turns the H.323 ASN.1 modules into C++ types and codec tables for ALIGNED PER.

Usage: asn1gen.py OUTDIR FILE.asn...

For every module it writes OUTDIR/<ns>.h (the C++ types: structs for SEQUENCE, classes derived
from per::Choice for CHOICE, enum classes for ENUMERATED, aliases for the rest) and
OUTDIR/<ns>_N.cpp (constant descriptor tables read by the generic codec in h323/per/).
"""
import copy
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from asn1parse import parse_file, Type, Constraint, AsnError  # noqa: E402

# Module name -> C++ namespace (inside h323::), in include order.
NAMESPACES = [
    ('H235-SECURITY-MESSAGES', 'h235'),
    ('MULTIMEDIA-SYSTEM-CONTROL', 'h245'),
    ('H323-MESSAGES', 'h225'),
    ('Remote-Operations-Apdus', 'x880'),
    ('H4501-Supplementary-ServiceAPDU-Structure', 'h4501'),
    ('Call-Transfer-Operations', 'h4502'),
    ('Call-Hold-Operations', 'h4504'),
    ('Call-Park-Pickup-Operations', 'h4505'),
]
# How the IMPORTS clauses name modules.
IMPORT_ALIASES = {'H225': 'h225', 'X880': 'x880', 'H4501': 'h4501', 'H4504': 'h4504',
                  'H4501-General-Error-List': 'h4501'}

CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char
char8_t char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue
co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return short
signed sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
desc unknownExt errno assert'''.split())

DESC_ORDER = ['name', 'kind', 'ext', 'hasLb', 'hasUb', 'lb', 'ub', 'nroot', 'next', 'nopt', 'fields', 'alts',
              'names', 'elem', 'vec', 'extOffset', 'charBits', 'alphabet', 'alphaSize', 'alphaIndex']

CHUNKS = {'h245': 6, 'h225': 3}

PRIM_CPP = {'INTEGER': 'int64_t', 'BOOLEAN': 'bool', 'NULL': 'per::Null', 'OCTETS': 'std::string',
            'BITS': 'per::BitString', 'OID': 'per::ObjectId'}

# Characters of the standard alphabets (X.680 41, X.691 27).
PRINTABLE = sorted(set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 '()+,-./:=?"))
NUMERIC = sorted(set(' 0123456789'))


def ident(name):
    s = name.replace('-', '_')
    return s + '_' if s in CPP_KEYWORDS else s


def cstr(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


class Entry:
    """One named C++ type of a module."""

    def __init__(self, ns, cname, asn_name, kind):
        self.ns, self.cname, self.asn_name, self.kind = ns, cname, asn_name, kind
        self.fields = []    # seq: dicts; choice: dicts
        self.enum_names = []
        self.enum_root = 0
        self.extensible = False
        self.descs = []     # (symbol, is_static, initializer text)
        self.instances = []  # template instantiations text (ops)
        self.alias_of = None
        self.hard = []      # entries needed complete before this one
        self.soft = []
        self.desc_symbol = None


class Gen:
    def __init__(self, modules):
        self.mods = {}       # ns -> Module
        self.modname_ns = {}
        for m in modules:
            ns = dict(NAMESPACES).get(m.name)
            if ns is None:
                raise AsnError('unknown module %s' % m.name)
            self.mods[ns] = m
            self.modname_ns[m.name] = ns
        self.entries = {ns: [] for ns in self.mods}
        self.named = {}      # (ns, asn name) -> info
        self.desc_names = {ns: set() for ns in self.mods}
        self.entry_names = {ns: set() for ns in self.mods}
        self.instances = {}  # (ns, key) -> info

    # ---- symbol lookup ----
    def lookup(self, ns, name):
        m = self.mods[ns]
        if name in m.types:
            return ns, m.types[name]
        src = m.imports.get(name)
        if src is not None:
            sns = self.modname_ns.get(src) or IMPORT_ALIASES.get(src)
            if sns is None:
                for prefix, v in IMPORT_ALIASES.items():
                    if src.startswith(prefix):
                        sns = v
            if sns in self.mods and name in self.mods[sns].types:
                return sns, self.mods[sns].types[name]
        for ons, om in self.mods.items():
            if name in om.types:
                return ons, om.types[name]
        raise AsnError('%s: unknown type %s' % (ns, name))

    def value(self, ns, v):
        if v is None or v in ('MIN', 'MAX'):
            return None
        if re.fullmatch(r'-?\d+', str(v)):
            return int(v)
        for m in [self.mods[ns]] + list(self.mods.values()):
            if v in m.values:
                return m.values[v]
        raise AsnError('unknown value %s' % v)

    def unique_desc(self, ns, base):
        name = 'kd_' + base
        k = 2
        while name in self.desc_names[ns]:
            name = 'kd_%s_%d' % (base, k)
            k += 1
        self.desc_names[ns].add(name)
        return name

    def new_entry(self, ns, base, asn_name, kind):
        cname = base
        k = 2
        while cname in self.entry_names[ns] or cname in self.mods[ns].types and cname != ident(asn_name):
            cname = '%s_%d' % (base, k)
            k += 1
        self.entry_names[ns].add(cname)
        e = Entry(ns, cname, asn_name, kind)
        self.entries[ns].append(e)
        return e

    def qual(self, from_ns, ns, cname):
        return cname if from_ns == ns else '%s::%s' % (ns, cname)

    # ---- effective builtin type of a reference chain ----
    def effective(self, ns, t):
        """Follows references to the builtin type; returns (ns, builtin Type copy with merged constraints)."""
        if t.kind != 'REF':
            return ns, t
        tns = getattr(t, 'mod', ns)
        if t.args:
            return tns, t   # parameterised instance: a SEQUENCE
        sns, asg = self.lookup(tns, t.ref)
        bns, base = self.effective(sns, asg.type)
        if base.kind in ('SEQUENCE', 'CHOICE', 'ENUM'):
            return bns, base
        merged = copy.copy(base)
        merged.constraint = copy.copy(base.constraint)
        merged.constraint.merge(t.constraint)
        return bns, merged

    # ---- type resolution: returns info dict {cpp, desc, entry, vec_entry} ----
    def named_info(self, ns, name):
        key = (ns, name)
        if key in self.named:
            info = self.named[key]
            if info is None:
                raise AsnError('recursive alias %s' % name)
            return info
        self.named[key] = None
        asg = self.mods[ns].types[name]
        if asg.params:
            raise AsnError('parameterised type %s used without arguments' % name)
        info = self.define(ns, asg.type, ident(name), name, named=True)
        self.named[key] = info
        return info

    def define(self, ns, t, cname, asn_name, named, owner=None):
        """Makes the C++ type for T. Named types get an Entry; anonymous primitives a static desc in OWNER."""
        if t.kind in ('SEQUENCE', 'CHOICE', 'ENUM'):
            kind = {'SEQUENCE': 'seq', 'CHOICE': 'choice', 'ENUM': 'enum'}[t.kind]
            e = self.new_entry(ns, cname, asn_name, kind)
            e.desc_symbol = self.unique_desc(ns, e.cname)
            info = {'cpp': e.cname, 'ns': ns, 'desc': e.desc_symbol, 'entry': e, 'prim': False}
            if named:
                self.named[(ns, asn_name)] = info
            self.fill_entry(e, t)
            return info
        if t.kind == 'REF':
            tns = getattr(t, 'mod', ns)
            if t.args:
                target = self.instance(tns, t, ns)
            else:
                sns, _ = self.lookup(tns, t.ref)
                target = self.named_info(sns, t.ref)
            c = t.constraint
            if c.has_range or c.size is not None or c.alpha is not None:
                # a constrained use of a referenced type: same C++ type, its own descriptor
                ens, eff = self.effective(ns, t)
                info = self.define_prim(ns, eff, cname, asn_name, named, owner, cpp=target['cpp'],
                                        cpp_ns=target['ns'])
                return info
            if named:
                e = self.new_entry(ns, cname, asn_name, 'alias')
                e.alias_of = target
            return target
        return self.define_prim(ns, t, cname, asn_name, named, owner)

    def define_prim(self, ns, t, cname, asn_name, named, owner, cpp=None, cpp_ns=None):
        if named:
            e = self.new_entry(ns, cname, asn_name, 'alias')
            holder, static = e, False
        else:
            e = None
            holder, static = owner, True
        sym = self.unique_desc(ns, cname)
        init, cpp_t, elem_info = self.prim_desc(ns, t, cname, asn_name, holder)
        if cpp is None:
            cpp, cpp_ns = cpp_t, ns
        info = {'cpp': cpp, 'ns': cpp_ns, 'desc': sym, 'entry': None, 'prim': True, 'elem': elem_info}
        holder.descs.append((sym, static, init))
        if e is not None:
            e.alias_of = info
            e.desc_symbol = sym
            info = dict(info)
            info['entry'] = None
        return info

    def instance(self, ns, t, use_ns):
        """Instantiates a parameterised type (SIGNED{X} etc.) in the using module."""
        sns, asg = self.lookup(ns, t.ref)
        argnames = []
        for a in t.args:
            argnames.append(a.ref if a.kind == 'REF' else a.kind)
        key = (use_ns, t.ref, tuple(argnames))
        if key in self.instances:
            return self.instances[key]
        body = copy.deepcopy(asg.type)
        subst = {}
        for p, a in zip(asg.params, t.args):
            a2 = copy.deepcopy(a)
            if a2.kind == 'REF' and not hasattr(a2, 'mod'):
                a2.mod = ns
            subst[p] = a2

        def walk(x):
            if x.kind == 'REF' and not x.args and x.ref in subst:
                return copy.deepcopy(subst[x.ref])
            if x.kind == 'REF' and not hasattr(x, 'mod'):
                x.mod = sns
            for c in x.comps:
                c.type = walk(c.type)
            if x.elem is not None:
                x.elem = walk(x.elem)
            return x
        body = walk(body)
        cname = ident(t.ref) + '_' + '_'.join(ident(a) for a in argnames)
        asn_name = '%s{%s}' % (t.ref, ','.join(argnames))
        self.instances[key] = None
        info = self.define(use_ns, body, cname, asn_name, named=False)
        self.instances[key] = info
        return info

    def cpp_of(self, info, from_ns):
        if info['prim'] and info['entry'] is None and info['ns'] == from_ns:
            return info['cpp']
        if info.get('entry') is not None or not info['prim']:
            return self.qual(from_ns, info['ns'], info['cpp'])
        c = info['cpp']
        if re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', c) and c not in ('int64_t', 'bool') and '::' not in c:
            return self.qual(from_ns, info['ns'], c)
        return c

    def desc_ref(self, info, from_ns):
        return self.qual(from_ns, info['ns'] if not info['prim'] else info.get('desc_ns', info['ns']),
                         info['desc'])

    # ---- primitive descriptors ----
    def size_parts(self, ns, c):
        parts = []
        s = c.size
        if s is not None and s.has_range:
            lb, ub = self.value(ns, s.lb), self.value(ns, s.ub)
            if lb is not None:
                parts += ['.hasLb = true', '.lb = %d' % lb]
            if ub is not None:
                parts += ['.hasUb = true', '.ub = %d' % ub]
            if s.ext:
                parts.append('.ext = true')
        return parts

    def prim_desc(self, ns, t, cname, asn_name, holder):
        c = t.constraint
        name = cstr(asn_name)
        k = t.kind
        elem_info = None
        if k == 'INTEGER':
            parts = ['.kind = per::Kind::Integer']
            if c.has_range:
                lb, ub = self.value(ns, c.lb), self.value(ns, c.ub)
                if lb is not None:
                    parts += ['.hasLb = true', '.lb = %dLL' % lb]
                if ub is not None:
                    parts += ['.hasUb = true', '.ub = %dLL' % ub]
                if c.ext:
                    parts.append('.ext = true')
            cpp = 'int64_t'
        elif k == 'BOOLEAN':
            parts, cpp = ['.kind = per::Kind::Boolean'], 'bool'
        elif k == 'NULL':
            parts, cpp = ['.kind = per::Kind::Null'], 'per::Null'
        elif k == 'OID':
            parts, cpp = ['.kind = per::Kind::ObjectId'], 'per::ObjectId'
        elif k == 'OCTETS':
            parts, cpp = ['.kind = per::Kind::OctetString'] + self.size_parts(ns, c), 'std::string'
        elif k == 'BITS':
            parts, cpp = ['.kind = per::Kind::BitString'] + self.size_parts(ns, c), 'per::BitString'
        elif k == 'STRING':
            sk = t.strkind
            if sk == 'BMPString':
                parts, cpp = ['.kind = per::Kind::BMPString'] + self.size_parts(ns, c), 'std::u16string'
            elif sk in ('IA5String', 'PrintableString', 'NumericString', 'VisibleString', 'ISO646String'):
                if sk == 'IA5String':
                    full = [chr(x) for x in range(128)]
                elif sk in ('VisibleString', 'ISO646String'):
                    full = [chr(x) for x in range(32, 127)]
                elif sk == 'PrintableString':
                    full = PRINTABLE
                else:
                    full = NUMERIC
                alpha = sorted(set(full) & c.alpha) if c.alpha is not None else full
                n = len(alpha)
                bits = max(1, (n - 1).bit_length())
                b = 1
                while b < bits:
                    b *= 2
                index = ord(alpha[-1]) > (1 << b) - 1
                parts = ['.kind = per::Kind::CharString'] + self.size_parts(ns, c)
                parts.append('.charBits = %d' % b)
                if c.alpha is not None or sk != 'IA5String':
                    parts.append('.alphabet = %s' % cstr(''.join(alpha)).replace('\x00', '\\0'))
                    parts.append('.alphaSize = %d' % n)
                    if index:
                        parts.append('.alphaIndex = true')
                cpp = 'std::string'
            else:
                # not a known-multiplier string: length and the octets
                parts = ['.kind = per::Kind::CharString', '.charBits = 0'] + self.size_parts(ns, c)
                cpp = 'std::string'
        elif k == 'SEQOF':
            elem_info = self.define(ns, t.elem, cname + '_item' if t.elem.kind in ('INTEGER',) else cname,
                                    asn_name, named=False, owner=holder) \
                if t.elem.kind not in ('SEQUENCE', 'CHOICE', 'ENUM') else \
                self.define(ns, t.elem, cname, asn_name, named=False, owner=holder)
            ecpp = self.cpp_of(elem_info, ns)
            parts = ['.kind = per::Kind::SequenceOf'] + self.size_parts(ns, c)
            parts.append('.elem = &%s' % self.desc_ref(elem_info, ns))
            parts.append('.vec = &per::VecImpl<%s>::ops' % ecpp)
            cpp = 'std::vector<%s>' % ecpp
        elif k == 'OPEN':
            if c.contained is None:
                raise AsnError('open type without a contained type: %s' % asn_name)
            elem_info = self.define(ns, c.contained, cname + '_inner', asn_name, named=False, owner=holder)
            parts = ['.kind = per::Kind::Open', '.elem = &%s' % self.desc_ref(elem_info, ns)]
            cpp = self.cpp_of(elem_info, ns)
        else:
            raise AsnError('unexpected kind %s' % k)
        parts.sort(key=lambda p: DESC_ORDER.index(p.split('=')[0].strip()[1:]))
        return '{.name = %s, %s}' % (name, ', '.join(parts)), cpp, elem_info

    # ---- structs ----
    def fill_entry(self, e, t):
        ns = e.ns
        if t.kind == 'ENUM':
            e.enum_names = [n for n, _ in t.items] + [n for n, _ in t.ext_items]
            e.enum_root = len(t.items)
            e.extensible = t.extensible
            return
        e.extensible = t.extensible
        root = [c for c in t.comps if not c.ext]
        exts = [c for c in t.comps if c.ext]
        for comp in root + exts:
            sub = e.cname + '_' + ident(comp.name)
            info = self.define(ns, comp.type, sub, comp.name, named=False, owner=e)
            cpp = self.cpp_of(info, ns)
            f = {'name': comp.name, 'cname': ident(comp.name), 'cpp': cpp, 'info': info,
                 'desc': self.desc_ref(info, ns), 'ext': comp.ext,
                 'optional': comp.optional or (comp.ext and t.kind == 'SEQUENCE'),
                 'default': comp.default}
            e.fields.append(f)
            dep = self.struct_dep(info) if t.kind == 'SEQUENCE' else None
            if dep is not None:
                (e.soft if cpp.startswith('std::vector') else e.hard).append(dep)
            if t.kind == 'CHOICE' and dep is not None:
                pass

    def struct_dep(self, info):
        if info.get('entry') is not None:
            return info['entry']
        el = info.get('elem')
        if el is not None:
            return self.struct_dep(el)
        return None

    # ---- output ----
    def order(self, ns):
        done, visiting, out = set(), set(), []

        def visit(e, hard):
            if id(e) in done or e.ns != ns or e.kind not in ('seq', 'choice'):
                return
            if id(e) in visiting:
                if hard:
                    raise AsnError('%s holds itself by value' % e.cname)
                return
            visiting.add(id(e))
            for d in e.hard:
                visit(d, True)
            for d in e.soft:
                visit(d, False)
            visiting.discard(id(e))
            done.add(id(e))
            out.append(e)
        for e in list(self.entries[ns]):
            if e.kind in ('seq', 'choice'):
                visit(e, True)
        return out

    def header(self, ns, deps):
        ents = self.entries[ns]
        L = ['// Generated by tools/asn1gen from the %s module. Do not edit.' % self.mods[ns].name,
             '#pragma once', '', '#include "h323/per/Types.h"', '']
        for d in deps:
            L.append('#include "h323/asn/%s.h"' % d)
        L += ['', 'namespace h323::%s {' % ns, '']
        for e in ents:
            if e.kind in ('seq', 'choice'):
                L.append('struct %s;' % e.cname)
        L.append('')
        for e in ents:
            if e.kind == 'enum':
                L.append('/// %s' % e.asn_name)
                L.append('enum class %s : uint32_t {' % e.cname)
                for i, n in enumerate(e.enum_names):
                    L.append('  %s = %d,' % (ident(n), i))
                L.append('};')
        L.append('')
        for e in ents:
            if e.desc_symbol and (e.kind != 'alias'):
                L.append('extern const per::TypeDesc %s;' % e.desc_symbol)
            elif e.kind == 'alias' and e.desc_symbol:
                L.append('extern const per::TypeDesc %s;' % e.desc_symbol)
        L.append('')
        for e in self.order(ns):
            L += self.struct_text(e)
        L.append('// Named types that are not structures.')
        for e in ents:
            if e.kind == 'alias':
                L.append('using %s = %s;' % (e.cname, self.cpp_of(e.alias_of, ns)))
        L += ['', '}  // namespace h323::%s' % ns, '']
        return '\n'.join(L)

    def struct_text(self, e):
        L = ['/// %s' % e.asn_name]
        if e.kind == 'seq':
            L.append('struct %s {' % e.cname)
            L.append('  static const per::TypeDesc& desc() { return %s; }' % e.desc_symbol)
            for f in e.fields:
                if f['optional']:
                    L.append('  per::Optional<%s> %s;' % (f['cpp'], f['cname']))
                elif f['cpp'] in ('int64_t', 'bool'):
                    L.append('  %s %s{};' % (f['cpp'], f['cname']))
                else:
                    L.append('  %s %s;' % (f['cpp'], f['cname']))
            if e.extensible:
                L.append('  per::Extensions unknownExt;  ///< extension additions this version does not know')
            L.append('};')
        else:
            L.append('struct %s : per::Choice {' % e.cname)
            L.append('  static const per::TypeDesc& desc() { return %s; }' % e.desc_symbol)
            L.append('  %s() : per::Choice(%s) {}' % (e.cname, e.desc_symbol))
            L.append('  enum : uint32_t {')
            for i, f in enumerate(e.fields):
                L.append('    e_%s = %d,' % (f['name'].replace('-', '_'), i))
            L.append('  };')
            for i, f in enumerate(e.fields):
                n, cpp = f['cname'], f['cpp']
                bare = f['name'].replace('-', '_')
                L.append('  bool is_%s() const { return which() == %d; }' % (bare, i))
                if cpp == 'per::Null':
                    L.append('  void set_%s() { select(%d); }' % (bare, i))
                    continue
                L.append('  %s& set_%s() { return *static_cast<%s*>(select(%d)); }' % (cpp, bare, cpp, i))
                L.append('  const %s& %s() const { return *static_cast<const %s*>(get(%d)); }' % (cpp, n, cpp, i))
                L.append('  %s& %s() { return *static_cast<%s*>(get(%d)); }' % (cpp, n, cpp, i))
                L.append('  const %s* if_%s() const { return static_cast<const %s*>(find(%d)); }' % (cpp, bare, cpp, i))
            L.append('};')
        L.append('')
        return L

    def source(self, ns, chunk, nchunks):
        L = ['// Generated by tools/asn1gen from the %s module. Do not edit.' % self.mods[ns].name,
             '#include "h323/asn/%s.h"' % ns, '', '#include <cstddef>', '',
             '#pragma GCC diagnostic ignored "-Winvalid-offsetof"', '',
             'namespace h323::%s {' % ns, '']
        for idx, e in enumerate(self.entries[ns]):
            if idx % nchunks != chunk:
                continue
            for sym, static, init in e.descs:
                L.append('%sconstinit const per::TypeDesc %s%s;' % ('static ' if static else '', sym, init))
            if e.kind == 'enum':
                L.append('static constexpr const char* %s_names[] = {%s};' % (
                    e.desc_symbol, ', '.join(cstr(n) for n in e.enum_names)))
                L.append('constinit const per::TypeDesc %s{.name = %s, .kind = per::Kind::Enumerated, '
                         '.ext = %s, .nroot = %d, .next = %d, .names = %s_names};' % (
                             e.desc_symbol, cstr(e.asn_name), 'true' if e.extensible else 'false',
                             e.enum_root, len(e.enum_names) - e.enum_root, e.desc_symbol))
            elif e.kind == 'seq':
                rows = []
                nroot = sum(1 for f in e.fields if not f['ext'])
                nopt = sum(1 for f in e.fields if not f['ext'] and f['optional'])
                for f in e.fields:
                    if f['optional']:
                        off = 'offsetof(%s, %s.val)' % (e.cname, f['cname'])
                        pres = 'offsetof(%s, %s.present)' % (e.cname, f['cname'])
                    else:
                        off = 'offsetof(%s, %s)' % (e.cname, f['cname'])
                        pres = 'per::kNoFlag'
                    rows.append('    {%s, &%s, %s, %s},' % (cstr(f['name']), f['desc'], off, pres))
                if rows:
                    L.append('static constexpr per::FieldDesc %s_fields[] = {' % e.desc_symbol)
                    L += rows
                    L.append('};')
                L.append('constinit const per::TypeDesc %s{.name = %s, .kind = per::Kind::Sequence, '
                         '.ext = %s, .nroot = %d, .next = %d, .nopt = %d, .fields = %s, .extOffset = %s};' % (
                             e.desc_symbol, cstr(e.asn_name), 'true' if e.extensible else 'false', nroot,
                             len(e.fields) - nroot, nopt, (e.desc_symbol + '_fields') if rows else 'nullptr',
                             ('offsetof(%s, unknownExt)' % e.cname) if e.extensible else '0'))
            elif e.kind == 'choice':
                rows = []
                nroot = sum(1 for f in e.fields if not f['ext'])
                for f in e.fields:
                    rows.append('    {%s, &%s, &per::TypeImpl<%s>::ops},' % (cstr(f['name']), f['desc'], f['cpp']))
                L.append('static constexpr per::AltDesc %s_alts[] = {' % e.desc_symbol)
                L += rows
                L.append('};')
                L.append('constinit const per::TypeDesc %s{.name = %s, .kind = per::Kind::Choice, '
                         '.ext = %s, .nroot = %d, .next = %d, .alts = %s_alts};' % (
                             e.desc_symbol, cstr(e.asn_name), 'true' if e.extensible else 'false', nroot,
                             len(e.fields) - nroot, e.desc_symbol))
        L += ['', '}  // namespace h323::%s' % ns, '']
        return '\n'.join(L)

    def run(self):
        for _, ns in NAMESPACES:
            if ns not in self.mods:
                continue
            for name in self.mods[ns].order:
                if self.mods[ns].types[name].params:
                    continue
                self.named_info(ns, name)

    def module_deps(self, ns):
        deps = set()
        for e in self.entries[ns]:
            for f in e.fields:
                d = f['info'].get('ns')
                if d and d != ns:
                    deps.add(d)
                el = f['info'].get('elem')
                while el is not None:
                    if el.get('ns') and el['ns'] != ns:
                        deps.add(el['ns'])
                    el = el.get('elem')
            if e.alias_of is not None and e.alias_of.get('ns') not in (None, ns):
                deps.add(e.alias_of['ns'])
        order = [n for _, n in NAMESPACES]
        return sorted(deps, key=order.index)


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path) as f:
            if f.read() == text:
                return
    with open(path, 'w') as f:
        f.write(text)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    outdir = argv[1]
    mods = []
    for path in sorted(argv[2:]):
        mods += parse_file(path)
    g = Gen(mods)
    g.run()
    os.makedirs(outdir, exist_ok=True)
    written = []
    for _, ns in NAMESPACES:
        if ns not in g.mods:
            continue
        write_if_changed(os.path.join(outdir, ns + '.h'), g.header(ns, g.module_deps(ns)))
        n = CHUNKS.get(ns, 1)
        for c in range(n):
            fn = '%s_%d.cpp' % (ns, c)
            write_if_changed(os.path.join(outdir, fn), g.source(ns, c, n))
            written.append(fn)
    with open(os.path.join(outdir, 'sources.cmake'), 'w') as f:
        f.write('# Generated by tools/asn1gen. Do not edit.\nset(QUORVEL_ASN_SOURCES\n')
        for fn in written:
            f.write('  asn/%s\n' % fn)
        f.write(')\n')
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except AsnError as exc:
        print('asn1gen: %s' % exc, file=sys.stderr)
        sys.exit(1)
