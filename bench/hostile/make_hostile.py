#!/usr/bin/env python3
"""Writes small OFD files built the way an attacker would, one per class of costly content,
into the folder given: the files bench/hostile/run.sh feeds to ofd-render to show that each
ends within its time and memory bound."""
import io
import os
import struct
import sys
import zipfile
import zlib

NS = 'xmlns:ofd="http://www.ofdspec.org/2016"'


def package(page_content, resources='', extra=None, page_box='0 0 210 297', document_extra=''):
    parts = {
        'OFD.xml': f'<?xml version="1.0" encoding="UTF-8"?><ofd:OFD {NS} DocType="OFD" Version="1.1">'
                   '<ofd:DocBody><ofd:DocInfo><ofd:DocID>h</ofd:DocID></ofd:DocInfo>'
                   '<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>',
        'Doc_0/Document.xml': f'<?xml version="1.0" encoding="UTF-8"?><ofd:Document {NS}><ofd:CommonData>'
                              f'<ofd:MaxUnitID>99</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>{page_box}'
                              '</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes>'
                              '</ofd:CommonData><ofd:Pages><ofd:Page ID="10" BaseLoc="Pages/Page_0/Content.xml"/>'
                              f'</ofd:Pages>{document_extra}</ofd:Document>',
        'Doc_0/PublicRes.xml': f'<?xml version="1.0" encoding="UTF-8"?><ofd:Res {NS} BaseLoc="Res"><ofd:Fonts>'
                               '<ofd:Font ID="1" FontName="SimSun" FamilyName="SimSun"/></ofd:Fonts>'
                               f'{resources}</ofd:Res>',
        'Doc_0/Pages/Page_0/Content.xml': f'<?xml version="1.0" encoding="UTF-8"?><ofd:Page {NS}>'
                                          f'<ofd:Content><ofd:Layer ID="11">{page_content}</ofd:Layer>'
                                          '</ofd:Content></ofd:Page>',
    }
    parts.update(extra or {})
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in parts.items():
            z.writestr(name, data if isinstance(data, bytes) else data.encode())
    return out.getvalue()


def png(width, height, grey=128):
    row = b'\0' + bytes([grey]) * width
    raw = zlib.compress(row * height, 9)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 0, 0, 0, 0))
            + chunk(b'IDAT', raw) + chunk(b'IEND', b''))


FULL_RECT = ('<ofd:PathObject ID="{id}" Boundary="0 0 210 297" Fill="true" Stroke="false">'
             '<ofd:FillColor Value="200 30 30"/><ofd:AbbreviatedData>M 0 0 L 210 0 L 210 297 L 0 297 C'
             '</ofd:AbbreviatedData></ofd:PathObject>')


TRIANGLE = FULL_RECT.replace('L 210 297 L 0 297 C', 'L 105 297 C')


def composite_fanout(shape=FULL_RECT):
    # Unit n draws unit n-1 ten times: six levels are a million page-size fills.
    units = [f'<ofd:CompositeGraphicUnit ID="100" Width="210" Height="297"><ofd:Content>'
             f'{shape.format(id=1)}</ofd:Content></ofd:CompositeGraphicUnit>']
    for level in range(1, 7):
        uses = ''.join(f'<ofd:CompositeObject ID="{i + 2}" Boundary="0 0 210 297" ResourceID="{99 + level}"/>'
                       for i in range(10))
        units.append(f'<ofd:CompositeGraphicUnit ID="{100 + level}" Width="210" Height="297">'
                     f'<ofd:Content>{uses}</ofd:Content></ofd:CompositeGraphicUnit>')
    return package('<ofd:CompositeObject ID="50" Boundary="0 0 210 297" ResourceID="106"/>',
                   f'<ofd:CompositeGraphicUnits>{"".join(units)}</ofd:CompositeGraphicUnits>')


def wide_round_pen():
    data = 'M 10 10 ' + ' '.join(f'L {10 + (i % 190)} {10 + (i * 7) % 270}' for i in range(5000))
    return package('<ofd:PathObject ID="2" Boundary="0 0 210 297" LineWidth="9999" Join="Round" Cap="Round">'
                   f'<ofd:AbbreviatedData>{data}</ofd:AbbreviatedData></ofd:PathObject>')


def wide_pen_fine_dashes():
    data = 'M 0 0 ' + ' '.join(f'L {210 * ((i + 1) % 2)} {i * 14}' for i in range(20))
    return package('<ofd:PathObject ID="2" Boundary="0 0 210 297" LineWidth="9000" Join="Round" Cap="Round" '
                   f'DashPattern="0.01 0.02"><ofd:AbbreviatedData>{data}</ofd:AbbreviatedData></ofd:PathObject>')


def big_path_drawn_often():
    data = 'M 0 0 ' + 'L 1 1 L 2 0 ' * 490000  # just within the command bound
    unit = (f'<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="100" Width="210" Height="297"><ofd:Content>'
            f'<ofd:PathObject ID="1" Boundary="0 0 210 297"><ofd:AbbreviatedData>{data}</ofd:AbbreviatedData>'
            '</ofd:PathObject></ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>')
    uses = ''.join(f'<ofd:CompositeObject ID="{i + 2}" Boundary="0 0 210 297" ResourceID="100"/>'
                   for i in range(1000))
    return package(uses, unit)


def chars_times_cgtransforms():
    maps = '<ofd:CGTransform CodePosition="199999" CodeCount="1"><ofd:Glyphs>3</ofd:Glyphs></ofd:CGTransform>' * 500000
    return package(f'<ofd:TextObject ID="2" Boundary="0 0 210 297" Font="1" Size="3">{maps}'
                   f'<ofd:TextCode X="0" Y="5" DeltaX="g 199999 0.01">{"1" * 200000}</ofd:TextCode></ofd:TextObject>')


def many_entries_missing_resources():
    extra = {f'Doc_0/Res/junk_{i}.bin': b'' for i in range(60000)}
    media = ''.join(f'<ofd:MultiMedia ID="{1000 + i}" Type="Image"><ofd:MediaFile>missing_{i}.png</ofd:MediaFile>'
                    '</ofd:MultiMedia>' for i in range(60000))
    return package('', f'<ofd:MultiMedias>{media}</ofd:MultiMedias>', extra)


def image_mask_per_draw():
    images = ('<ofd:MultiMedias><ofd:MultiMedia ID="20" Type="Image"><ofd:MediaFile>a.png</ofd:MediaFile>'
              '</ofd:MultiMedia><ofd:MultiMedia ID="21" Type="Image"><ofd:MediaFile>m.png</ofd:MediaFile>'
              '</ofd:MultiMedia></ofd:MultiMedias>')
    uses = ''.join(f'<ofd:ImageObject ID="{i + 2}" Boundary="0 0 210 297" CTM="210 0 0 297 0 0" ResourceID="20" '
                   'ImageMask="21"/>' for i in range(1000))
    return package(uses, images, {'Doc_0/Res/a.png': png(4000, 4000), 'Doc_0/Res/m.png': png(4000, 4000, 200)})


def image_cache_thrash():
    images = ('<ofd:MultiMedias><ofd:MultiMedia ID="20" Type="Image"><ofd:MediaFile>a.png</ofd:MediaFile>'
              '</ofd:MultiMedia><ofd:MultiMedia ID="21" Type="Image"><ofd:MediaFile>b.png</ofd:MediaFile>'
              '</ofd:MultiMedia></ofd:MultiMedias>')
    uses = ''.join(f'<ofd:ImageObject ID="{i + 2}" Boundary="0 0 210 297" CTM="210 0 0 297 0 0" '
                   f'ResourceID="{20 + i % 2}"/>' for i in range(200))
    return package(uses, images, {'Doc_0/Res/a.png': png(8000, 8000), 'Doc_0/Res/b.png': png(8000, 8000, 60)})


def many_clips():
    clips = ''.join('<ofd:Clip><ofd:Area><ofd:Path Boundary="0 0 210 297"><ofd:AbbreviatedData>'
                    'M 0 0 L 210 0 L 105 297 C</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip>'
                    for _ in range(100000))
    return package(f'<ofd:PathObject ID="2" Boundary="0 0 210 297" Fill="true"><ofd:FillColor Value="0 0 0"/>'
                   f'<ofd:Clips>{clips}</ofd:Clips><ofd:AbbreviatedData>M 0 0 L 210 0 L 210 297 C'
                   '</ofd:AbbreviatedData></ofd:PathObject>')


def per_glyph_strokes():
    text = '永' * 200000
    return package('<ofd:TextObject ID="2" Boundary="0 0 210 297" Font="1" Size="200" Stroke="true" LineWidth="5" '
                   f'HScale="0.5"><ofd:TextCode X="0" Y="200" DeltaX="g 199999 0">{text}</ofd:TextCode>'
                   '</ofd:TextObject>')


def annotations_named_often():
    pages = '<ofd:Page PageID="10"><ofd:FileLoc>Pages/Page_0/Annotation.xml</ofd:FileLoc></ofd:Page>' * 10000
    annots = ''.join(f'<ofd:Annot ID="{i}" Type="Stamp"><ofd:Appearance Boundary="0 0 210 297">'
                     f'{FULL_RECT.format(id=i + 100000)}</ofd:Appearance></ofd:Annot>' for i in range(2000))
    return package('', '', {
        'Doc_0/Annotations.xml': f'<?xml version="1.0"?><ofd:Annotations {NS}>{pages}</ofd:Annotations>',
        'Doc_0/Pages/Page_0/Annotation.xml': f'<?xml version="1.0"?><ofd:PageAnnot {NS}>{annots}</ofd:PageAnnot>',
    }, document_extra='<ofd:Annotations>Annotations.xml</ofd:Annotations>')


def tall_page():
    return package(FULL_RECT.format(id=2), page_box='0 0 210 65536')


CLASSES = {
    'composite-fanout': composite_fanout,
    'composite-fanout-triangles': lambda: composite_fanout(TRIANGLE),
    'wide-pen-fine-dashes': wide_pen_fine_dashes,
    'wide-round-pen': wide_round_pen,
    'big-path-drawn-often': big_path_drawn_often,
    'chars-times-cgtransforms': chars_times_cgtransforms,
    'entries-times-missing-resources': many_entries_missing_resources,
    'image-mask-per-draw': image_mask_per_draw,
    'image-cache-thrash': image_cache_thrash,
    'many-clips': many_clips,
    'per-glyph-strokes': per_glyph_strokes,
    'annotations-named-often': annotations_named_often,
    'tall-page': tall_page,
}

if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.makedirs(folder, exist_ok=True)
    for name, make in CLASSES.items():
        with open(os.path.join(folder, name + '.ofd'), 'wb') as f:
            f.write(make())
        print(name)
