<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AttachmentsPanel</name>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Save As…</source>
        <translation>另存为…</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>Opens the attachment with the program the desktop chooses for it.</source>
        <translation>用桌面为其选择的程序打开附件。</translation>
    </message>
    <message>
        <source>Save Attachment</source>
        <translation>保存附件</translation>
    </message>
    <message>
        <source>Saved as %1.</source>
        <translation>已保存为 %1。</translation>
    </message>
    <message>
        <source>There is no private folder to open the attachment from.</source>
        <translation>没有可用于打开附件的私有文件夹。</translation>
    </message>
    <message>
        <source>No program opens %1.</source>
        <translation>没有程序可以打开 %1。</translation>
    </message>
    <message>
        <source>Reading %1 …</source>
        <translation>正在读取 %1 …</translation>
    </message>
    <message>
        <source>The attachment cannot be read.</source>
        <translation>无法读取该附件。</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>%1 KB (as listed)</source>
        <translation>%1 KB（清单所列）</translation>
    </message>
</context>
<context>
    <name>CoreWindow</name>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>Open an OFD document with File &gt; Open, or drop it here.</source>
        <translation>请通过“文件 &gt; 打开”打开 OFD 文档，或将文档拖放到此处。</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>打开(&amp;O)…</translation>
    </message>
    <message>
        <source>&amp;Close Tab</source>
        <translation>关闭标签页(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Print…</source>
        <translation>打印(&amp;P)…</translation>
    </message>
    <message>
        <source>Export Page as P&amp;NG…</source>
        <translation>将页面导出为 PNG(&amp;N)…</translation>
    </message>
    <message>
        <source>Export as P&amp;DF…</source>
        <translation>导出为 PDF(&amp;D)…</translation>
    </message>
    <message>
        <source>P&amp;roperties…</source>
        <translation>属性(&amp;R)…</translation>
    </message>
    <message>
        <source>&amp;Find…</source>
        <translation>查找(&amp;F)…</translation>
    </message>
    <message>
        <source>Find &amp;Next</source>
        <translation>查找下一个(&amp;N)</translation>
    </message>
    <message>
        <source>Find Pre&amp;vious</source>
        <translation>查找上一个(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Copy Page Text</source>
        <translation>复制页面文本(&amp;C)</translation>
    </message>
    <message>
        <source>Fit &amp;Width</source>
        <translation>适合宽度(&amp;W)</translation>
    </message>
    <message>
        <source>Fit &amp;Page</source>
        <translation>适合页面(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Actual Size</source>
        <translation>实际大小(&amp;A)</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>放大(&amp;I)</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>缩小(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Side Panel</source>
        <translation>侧边栏(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Next Page</source>
        <translation>下一页(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Previous Page</source>
        <translation>上一页(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;First Page</source>
        <translation>第一页(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Last Page</source>
        <translation>最后一页(&amp;L)</translation>
    </message>
    <message>
        <source>Ne&amp;xt Tab</source>
        <translation>下一个标签页(&amp;X)</translation>
    </message>
    <message>
        <source>Previous T&amp;ab</source>
        <translation>上一个标签页(&amp;A)</translation>
    </message>
    <message>
        <source>There is no page %1: this is the last page, %2.</source>
        <translation>没有第 %1 页：这是最后一页，第 %2 页。</translation>
    </message>
    <message>
        <source>Page %1 of %2 is damaged: %3</source>
        <translation>%2 的第 %1 页已损坏：%3</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>关于 %1(&amp;A)</translation>
    </message>
    <message>
        <source>About &amp;Qt</source>
        <translation>关于 Qt(&amp;Q)</translation>
    </message>
    <message>
        <source>Open &amp;Recent</source>
        <translation>最近打开的文档(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>编辑(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Go</source>
        <translation>转到(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Main Tool Bar</source>
        <translation>主工具栏</translation>
    </message>
    <message>
        <source>Fit Width</source>
        <translation>适合宽度</translation>
    </message>
    <message>
        <source>Fit Page</source>
        <translation>适合页面</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>实际大小</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>Page</source>
        <translation>页码</translation>
    </message>
    <message>
        <source>%1 – %2</source>
        <translation>%1 – %2</translation>
    </message>
    <message>
        <source> / %1</source>
        <translation> / %1</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>（无）</translation>
    </message>
    <message>
        <source>&amp;Clear List</source>
        <translation>清除列表(&amp;C)</translation>
    </message>
    <message>
        <source>Open Documents</source>
        <translation>打开文档</translation>
    </message>
    <message>
        <source>OFD documents (*.ofd *.OFD);;All files (*)</source>
        <translation>OFD 文档 (*.ofd *.OFD);;所有文件 (*)</translation>
    </message>
    <message>
        <source>%1 was sent to the printer.</source>
        <translation>%1 已发送到打印机。</translation>
    </message>
    <message>
        <source>Printing %1: %2</source>
        <translation>打印 %1 时出错：%2</translation>
    </message>
    <message>
        <source>Export Page as PNG</source>
        <translation>将页面导出为 PNG</translation>
    </message>
    <message>
        <source>PNG images (*.png)</source>
        <translation>PNG 图像 (*.png)</translation>
    </message>
    <message>
        <source>Page %1 was exported to %2.</source>
        <translation>第 %1 页已导出到 %2。</translation>
    </message>
    <message>
        <source>Exporting page %1: %2</source>
        <translation>导出第 %1 页时出错：%2</translation>
    </message>
    <message>
        <source>Export as PDF</source>
        <translation>导出为 PDF</translation>
    </message>
    <message>
        <source>PDF documents (*.pdf)</source>
        <translation>PDF 文档 (*.pdf)</translation>
    </message>
    <message>
        <source>%1 was exported to %2.</source>
        <translation>%1 已导出到 %2。</translation>
    </message>
    <message>
        <source>Exporting %1: %2</source>
        <translation>导出 %1 时出错：%2</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>关于 %1</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>版本 %1</translation>
    </message>
    <message>
        <source>A viewer for OFD documents (GB/T 33190).</source>
        <translation>OFD 版式文档（GB/T 33190）阅读器。</translation>
    </message>
    <message>
        <source>Licensed under the Apache License, Version 2.0.</source>
        <translation>采用 Apache 许可证 2.0 版授权。</translation>
    </message>
    <message>
        <source>Uses Qt %1.</source>
        <translation>使用 Qt %1。</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>未找到</translation>
    </message>
    <message>
        <source>Page %1</source>
        <translation>第 %1 页</translation>
    </message>
    <message>
        <source>The text of page %1 is on the clipboard.</source>
        <translation>第 %1 页的文本已复制到剪贴板。</translation>
    </message>
    <message>
        <source>Exporting page %1 …</source>
        <translation>正在导出第 %1 页…</translation>
    </message>
    <message>
        <source>Exporting %1 …</source>
        <translation>正在导出 %1…</translation>
    </message>
    <message>
        <source>Reading the text of page %1 …</source>
        <translation>正在读取第 %1 页的文本…</translation>
    </message>
    <message>
        <source>Printing %1 …</source>
        <translation>正在打印 %1 …</translation>
    </message>
    <message>
        <source>Print Pre&amp;view…</source>
        <translation>打印预览(&amp;V)…</translation>
    </message>
</context>
<context>
    <name>DocumentOutput</name>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Page %1: %2</source>
        <translation>第 %1 页：%2</translation>
    </message>
    <message>
        <source>The printer could not be started.</source>
        <translation>无法启动打印机。</translation>
    </message>
    <message>
        <source>%1 cannot be written.</source>
        <translation>无法写入 %1。</translation>
    </message>
    <message>
        <source>%1 cannot be written: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>Page %1 is %2 x %3 mm, which no PDF page can be (1.06 to 5080 mm a side).</source>
        <translation>第 %1 页为 %2 x %3 毫米，超出 PDF 页面可有的尺寸（每边 1.06 至 5080 毫米）。</translation>
    </message>
</context>
<context>
    <name>DocumentTab</name>
    <message>
        <source>Opening %1 …</source>
        <translation>正在打开 %1 …</translation>
    </message>
    <message>
        <source>The file does not exist.</source>
        <translation>文件不存在。</translation>
    </message>
    <message>
        <source>This is a folder, not a document.</source>
        <translation>这是一个文件夹，不是文档。</translation>
    </message>
    <message>
        <source>You are not allowed to read this file.</source>
        <translation>您没有读取此文件的权限。</translation>
    </message>
    <message>
        <source>The file is not a readable OFD document.</source>
        <translation>该文件不是可读取的 OFD 文档。</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>页面</translation>
    </message>
    <message>
        <source>Outline</source>
        <translation>大纲</translation>
    </message>
    <message>
        <source>Invoice</source>
        <translation>发票</translation>
    </message>
    <message>
        <source>Attachments</source>
        <translation>附件</translation>
    </message>
    <message>
        <source>This document cannot be shown.

%1

%2</source>
        <translation>无法显示此文档。

%1

%2</translation>
    </message>
    <message>
        <source>Signatures</source>
        <translation>签名</translation>
    </message>
    <message>
        <source>Details: %1</source>
        <translation>详细信息：%1</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>Find in document</source>
        <translation>在文档中查找</translation>
    </message>
    <message>
        <source>Searching …</source>
        <translation>正在查找…</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>上一个</translation>
    </message>
    <message>
        <source>Find the previous occurrence (Shift+F3)</source>
        <translation>查找上一个匹配项（Shift+F3）</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一个</translation>
    </message>
    <message>
        <source>Find the next occurrence (F3)</source>
        <translation>查找下一个匹配项（F3）</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Close the find bar (Esc)</source>
        <translation>关闭查找栏（Esc）</translation>
    </message>
    <message>
        <source>Find:</source>
        <translation>查找：</translation>
    </message>
</context>
<context>
    <name>InvoicePanel</name>
    <message>
        <source>Items</source>
        <translation>项目明细</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>字段</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Copy all as table</source>
        <translation>全部复制为表格</translation>
    </message>
    <message>
        <source>Copies the fields and the items as tab-separated lines, which paste into a spreadsheet.</source>
        <translation>将字段和项目复制为以制表符分隔的行，可粘贴到电子表格中。</translation>
    </message>
    <message>
        <source>Invoice code</source>
        <translation>发票代码</translation>
    </message>
    <message>
        <source>Invoice number</source>
        <translation>发票号码</translation>
    </message>
    <message>
        <source>Issue date</source>
        <translation>开票日期</translation>
    </message>
    <message>
        <source>Buyer</source>
        <translation>购买方名称</translation>
    </message>
    <message>
        <source>Buyer&apos;s tax ID</source>
        <translation>购买方纳税人识别号</translation>
    </message>
    <message>
        <source>Seller</source>
        <translation>销售方名称</translation>
    </message>
    <message>
        <source>Seller&apos;s tax ID</source>
        <translation>销售方纳税人识别号</translation>
    </message>
    <message>
        <source>Total before tax</source>
        <translation>合计金额</translation>
    </message>
    <message>
        <source>Total tax</source>
        <translation>合计税额</translation>
    </message>
    <message>
        <source>Total with tax</source>
        <translation>价税合计</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>备注</translation>
    </message>
    <message>
        <source>Check code</source>
        <translation>校验码</translation>
    </message>
    <message>
        <source>Machine number</source>
        <translation>机器编号</translation>
    </message>
    <message>
        <source>Issued by</source>
        <translation>开票人</translation>
    </message>
    <message>
        <source>Payee</source>
        <translation>收款人</translation>
    </message>
    <message>
        <source>Checked by</source>
        <translation>复核人</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>项目名称</translation>
    </message>
    <message>
        <source>Specification</source>
        <translation>规格型号</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>单位</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>Unit price</source>
        <translation>单价</translation>
    </message>
    <message>
        <source>Amount</source>
        <translation>金额</translation>
    </message>
    <message>
        <source>Tax rate</source>
        <translation>税率</translation>
    </message>
    <message>
        <source>Tax</source>
        <translation>税额</translation>
    </message>
    <message>
        <source>Checking the document&apos;s signatures …</source>
        <translation>正在验证文档的签名 …</translation>
    </message>
    <message>
        <source>This document is not signed: nothing shows that these data are the issuer&apos;s.</source>
        <translation>此文档未签名：无法证明这些数据出自开票方。</translation>
    </message>
    <message>
        <source>Warning: these data come from a document whose signature does not verify. They may have been changed after signing.</source>
        <translation>警告：这些数据来自签名未通过验证的文档，签名后可能已被更改。</translation>
    </message>
    <message>
        <source>From the invoice&apos;s attached record.</source>
        <translation>来自发票附带的结构化数据。</translation>
    </message>
    <message>
        <source>From the tagged page objects.</source>
        <translation>来自页面上标引的对象。</translation>
    </message>
    <message>
        <source>Some of it could not be read: %1</source>
        <translation>部分内容无法读取：%1</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;: the record says “%2”, the page shows “%3”.</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;：附带数据为“%2”，页面显示为“%3”。</translation>
    </message>
    <message>
        <source>The attached record and the page disagree:</source>
        <translation>附带的数据与页面不一致：</translation>
    </message>
    <message>
        <source>%1
Click to see it on the page.</source>
        <translation>%1
单击可在页面上查看其位置。</translation>
    </message>
</context>
<context>
    <name>PageRenderer</name>
    <message>
        <source>The page has no size.</source>
        <translation>该页面没有尺寸。</translation>
    </message>
    <message>
        <source>The page could not be drawn.</source>
        <translation>无法绘制此页面。</translation>
    </message>
</context>
<context>
    <name>PageView</name>
    <message>
        <source>Page %1 cannot be shown: %2</source>
        <translation>无法显示第 %1 页：%2</translation>
    </message>
    <message>
        <source>This page&apos;s content is damaged, and it cannot be shown in full: %1</source>
        <translation>此页内容已损坏，无法完整显示：%1</translation>
    </message>
</context>
<context>
    <name>PropertiesDialog</name>
    <message>
        <source>Document Properties</source>
        <translation>文档属性</translation>
    </message>
    <message>
        <source>(not given)</source>
        <translation>（未提供）</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>文件：</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>标题：</translation>
    </message>
    <message>
        <source>Author:</source>
        <translation>作者：</translation>
    </message>
    <message>
        <source>Subject:</source>
        <translation>主题：</translation>
    </message>
    <message>
        <source>Created:</source>
        <translation>创建时间：</translation>
    </message>
    <message>
        <source>Modified:</source>
        <translation>修改时间：</translation>
    </message>
    <message>
        <source>Application:</source>
        <translation>应用程序：</translation>
    </message>
    <message>
        <source>Producer:</source>
        <translation>生成程序：</translation>
    </message>
    <message>
        <source>Pages:</source>
        <translation>页数：</translation>
    </message>
    <message>
        <source>Page size:</source>
        <translation>页面大小：</translation>
    </message>
    <message>
        <source>%1 × %2 mm</source>
        <translation>%1 × %2 毫米</translation>
    </message>
    <message>
        <source>Signatures:</source>
        <translation>签名：</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>Signature state:</source>
        <translation>签名状态：</translation>
    </message>
    <message>
        <source>No signature in the list could be read.</source>
        <translation>签名列表中没有可读取的签名。</translation>
    </message>
    <message>
        <source>%1; %2</source>
        <translation>%1；%2</translation>
    </message>
</context>
<context>
    <name>SignatureBar</name>
    <message>
        <source>Details</source>
        <translation>详细信息</translation>
    </message>
    <message>
        <source>Show every signature in the side panel</source>
        <translation>在侧边栏中显示所有签名</translation>
    </message>
</context>
<context>
    <name>SignaturePanel</name>
    <message>
        <source>No signature in the list could be read.</source>
        <translation>签名列表中没有可读取的签名。</translation>
    </message>
    <message>
        <source>(not given)</source>
        <translation>（未提供）</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>%1 至 %2</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Reason</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>Trust</source>
        <translation>信任</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Signed at</source>
        <translation>签名时间</translation>
    </message>
    <message>
        <source>Provider</source>
        <translation>提供者</translation>
    </message>
    <message>
        <source>Signer certificate</source>
        <translation>签名者证书</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Organisation</source>
        <translation>单位</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>主体</translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation>颁发者</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Valid</source>
        <translation>有效期</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>注意</translation>
    </message>
    <message>
        <source>The certificate was not valid at the signing time</source>
        <translation>签名时该证书不在有效期内</translation>
    </message>
    <message>
        <source>Seal</source>
        <translation>印章</translation>
    </message>
    <message>
        <source>Seal ID</source>
        <translation>印章编码</translation>
    </message>
    <message>
        <source>Vendor</source>
        <translation>厂商</translation>
    </message>
    <message>
        <source>Made by</source>
        <translation>制章者</translation>
    </message>
    <message>
        <source>Maker&apos;s signature</source>
        <translation>制章者签名</translation>
    </message>
    <message>
        <source>verifies</source>
        <translation>验证通过</translation>
    </message>
    <message>
        <source>does not verify</source>
        <translation>验证未通过</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>Digest method</source>
        <translation>摘要算法</translation>
    </message>
    <message>
        <source>%1 (weak)</source>
        <translation>%1（强度不足）</translation>
    </message>
    <message>
        <source>SHA-1 no longer keeps a forger from making other content with the same digest</source>
        <translation>SHA-1 已无法阻止伪造者制作摘要相同的其他内容</translation>
    </message>
    <message>
        <source>Stamped on pages</source>
        <translation>盖章页</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>Protected files</source>
        <translation>受保护的文件</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
</context>
<context>
    <name>SignatureTexts</name>
    <message>
        <source>Signature valid</source>
        <translation>签名有效</translation>
    </message>
    <message>
        <source>Signature valid; only signatures were added after it</source>
        <translation>签名有效；签名后仅添加了其他签名</translation>
    </message>
    <message>
        <source>Changed after signing</source>
        <translation>签名后已被修改</translation>
    </message>
    <message>
        <source>Signature not valid</source>
        <translation>签名无效</translation>
    </message>
    <message>
        <source>This signature cannot be checked</source>
        <translation>无法验证此签名</translation>
    </message>
    <message>
        <source>Checking signatures…</source>
        <translation>正在验证签名…</translation>
    </message>
    <message>
        <source>The signer is among the trusted certificates</source>
        <translation>签名者在受信任的证书之中</translation>
    </message>
    <message>
        <source>The signer is not among the trusted certificates</source>
        <translation>签名者不在受信任的证书之中</translation>
    </message>
    <message>
        <source>Not checked: no trusted certificates are set</source>
        <translation>未检查：尚未设置受信任的证书</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>未修改</translation>
    </message>
    <message>
        <source>changed</source>
        <translation>已修改</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>缺失</translation>
    </message>
    <message>
        <source>Electronic seal</source>
        <translation>电子印章</translation>
    </message>
    <message>
        <source>Signature without a seal</source>
        <translation>无印章的电子签名</translation>
    </message>
    <message>
        <source>an unknown signer</source>
        <translation>未知签名者</translation>
    </message>
    <message>
        <source>page %1</source>
        <translation>第 %1 页</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>; </source>
        <translation>；</translation>
    </message>
    <message>
        <source>Signed by %1; not changed since.</source>
        <translation>签名有效：由 %1 签名，此后未被修改。</translation>
    </message>
    <message>
        <source>Signed by %1; only further signatures were added since.</source>
        <translation>由 %1 签名；此后仅添加了其他签名，内容未被修改。</translation>
    </message>
    <message>
        <source>Changed after signing.</source>
        <translation>签名后已被修改。</translation>
    </message>
    <message>
        <source>Changed after signing: %1</source>
        <translation>签名后已被修改：%1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation>%1 及另外 %2 个文件</translation>
    </message>
    <message>
        <source>Changed after signing: %1.</source>
        <translation>签名后已被修改：%1。</translation>
    </message>
    <message>
        <source>The signature is not valid.</source>
        <translation>签名无效。</translation>
    </message>
    <message>
        <source>The signature is not valid: %1</source>
        <translation>签名无效：%1</translation>
    </message>
    <message>
        <source>This signature cannot be checked.</source>
        <translation>无法验证此签名。</translation>
    </message>
    <message>
        <source>This signature cannot be checked: %1</source>
        <translation>无法验证此签名：%1</translation>
    </message>
    <message>
        <source>The signer is not among the trusted certificates.</source>
        <translation>签名者不在受信任的证书之中。</translation>
    </message>
</context>
<context>
    <name>EngineErrors</name>
    <message>
        <source>Opening the document was stopped.</source>
        <translation>已停止打开文档。</translation>
    </message>
    <message>
        <source>There is not enough memory to open this document.</source>
        <translation>内存不足，无法打开此文档。</translation>
    </message>
    <message>
        <source>The file is damaged or incomplete. It may have been cut short while it was downloaded or copied; try to get it again.</source>
        <translation>文件已损坏或不完整，可能在下载或复制时被截断；请重新获取该文件。</translation>
    </message>
    <message>
        <source>The document is larger or more complex than this viewer opens safely.</source>
        <translation>文档过大或过于复杂，本阅读器无法安全打开。</translation>
    </message>
    <message>
        <source>This file is not an OFD document, or parts of the document are missing.</source>
        <translation>此文件不是 OFD 文档，或文档的部分内容缺失。</translation>
    </message>
    <message>
        <source>Part of the document is damaged and cannot be read.</source>
        <translation>文档的部分内容已损坏，无法读取。</translation>
    </message>
    <message>
        <source>The document cannot be read.</source>
        <translation>无法读取此文档。</translation>
    </message>
</context>
<context>
    <name>PrintJob</name>
    <message>
        <source>Printing page %v of %m</source>
        <translation>正在打印第 %v 页，共 %m 页</translation>
    </message>
    <message>
        <source>Stop Printing</source>
        <translation>停止打印</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
</context>
<context>
    <name>ThumbnailModel</name>
    <message>
        <source>Page %1</source>
        <translation>第 %1 页</translation>
    </message>
</context>
</TS>
