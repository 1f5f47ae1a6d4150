<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>AppSettings</name>
    <message>
        <source>它是一个文件夹</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件格式不对</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法读取设置文件 %1（%2），各项设置按默认值使用</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BusinessMerge</name>
    <message>
        <source>合并结果无法更新：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>合并结果无法读取：%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CliMain</name>
    <message>
        <source>torvane-cli %1 (edition %2)</source>
        <translation>torvane-cli %1（%2 版）</translation>
    </message>
    <message>
        <source>torvane-cli: %1 must end in .csv, .xlsx, .vcf, .txt, .geojson or .kml</source>
        <translation>torvane-cli: %1 必须以 .csv、.xlsx、.vcf、.txt、.geojson 或 .kml 结尾</translation>
    </message>
</context>
<context>
    <name>CliOptions</name>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 is not UTF-8 text: its lines are searched as they read, which is likely not what they say</source>
        <translation>%1 不是 UTF-8 文本：其中的行按读出的样子搜索，很可能不是它们原本的意思</translation>
    </message>
    <message>
        <source>--data needs a value</source>
        <translation>--data 需要一个值</translation>
    </message>
    <message>
        <source>update takes either --check or --install (and --data DIR)</source>
        <translation>update 只接受 --check 或 --install（以及 --data DIR）</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 需要一个值</translation>
    </message>
    <message>
        <source>--run takes &quot;latest&quot; or the number of a run</source>
        <translation>--run 只接受“latest”或者一次采集的编号</translation>
    </message>
    <message>
        <source>export needs --out FILE</source>
        <translation>export 需要 --out FILE</translation>
    </message>
    <message>
        <source>unknown source &quot;%1&quot;</source>
        <translation>未知的数据源“%1”</translation>
    </message>
    <message>
        <source>--dedup takes full or phone</source>
        <translation>--dedup 只接受 full 或 phone</translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;</source>
        <translation>未知的选项“%1”</translation>
    </message>
    <message>
        <source>--report must end in .csv</source>
        <translation>--report 必须以 .csv 结尾</translation>
    </message>
    <message>
        <source>--out and --report name the same file</source>
        <translation>--out 和 --report 指向同一个文件</translation>
    </message>
    <message>
        <source>--key must have at least %1 characters</source>
        <translation>--key 至少要有 %1 个字符</translation>
    </message>
    <message>
        <source>--source is required</source>
        <translation>必须给出 --source</translation>
    </message>
    <message>
        <source>at least one --keyword (or --keywords-file) is required</source>
        <translation>至少要有一个 --keyword（或 --keywords-file）</translation>
    </message>
    <message>
        <source>at least one --city, --cities-file or --tick is required</source>
        <translation>至少要有一个 --city、--cities-file 或 --tick</translation>
    </message>
    <message>
        <source>--pace takes a number of milliseconds</source>
        <translation>--pace 只接受毫秒数</translation>
    </message>
    <message>
        <source>merge takes --out and --data: &quot;%1&quot;</source>
        <translation>merge 只接受 --out 和 --data：“%1”</translation>
    </message>
    <message>
        <source>merge needs --out FILE</source>
        <translation>merge 需要 --out FILE</translation>
    </message>
    <message>
        <source>resume takes only --out, --merged-out, --report, --key, --pace, --data and --reset-store (the rest is the interrupted run&apos;s): &quot;%1&quot;</source>
        <translation>resume 只接受 --out、--merged-out、--report、--key、--pace、--data 和 --reset-store（其余的沿用中断的采集）：“%1”</translation>
    </message>
    <message>
        <source>--merged-out names the same file as --out or --report</source>
        <translation>--merged-out 和 --out 或 --report 是同一个文件</translation>
    </message>
    <message>
        <source>status takes --queue, --run and --data: &quot;%1&quot;</source>
        <translation>status 只接受 --queue、--run 和 --data：“%1”</translation>
    </message>
    <message>
        <source>export takes --out, --only-new, --run, --queue and --data: &quot;%1&quot;</source>
        <translation>export 只接受 --out、--only-new、--run、--queue 和 --data：“%1”</translation>
    </message>
    <message>
        <source>--run takes the number of a run of a shared queue</source>
        <translation>--run 需要共享任务队列里一次采集的编号</translation>
    </message>
    <message>
        <source>status needs --queue URL</source>
        <translation>status 需要 --queue URL</translation>
    </message>
    <message>
        <source>--only-new is for the store of this folder, not a shared queue</source>
        <translation>--only-new 只用于本文件夹的数据文件，不用于共享任务队列</translation>
    </message>
    <message>
        <source>plan needs --queue URL</source>
        <translation>plan 需要 --queue URL</translation>
    </message>
    <message>
        <source>Usage: torvane-cli collect --source SOURCE [options]
       torvane-cli resume [--out FILE] [--report FILE.csv] [--key K] [--pace MS]
                          [--reset-store] [--data DIR]
       torvane-cli export --out FILE [--only-new] [--run latest|ID] [--data DIR]
       torvane-cli merge --out FILE [--data DIR]
       torvane-cli plan --queue URL --source SOURCE [run options]
       torvane-cli worker --queue URL [--source S] [--key K] [--name NAME] [--follow]
       torvane-cli status --queue URL [--run ID]
       torvane-cli export --queue URL [--run ID] --out FILE
       torvane-cli update --check | --install [--data DIR]

Collects business listings without a window, like a run started with &quot;%1&quot;.

  --source S          tencent, tianditu, amap, baidu, sogou, 360 or mapbar; given
                      again (or as amap,baidu,...) the sources collect side by
                      side in one run
  --tick NODE         tick a node of the city tree (a province such as %2,
                      &quot;%3&quot;, or a city), as a click in the city dialog does
  --city C            a city, as a line typed into the city box (repeatable)
  --cities-file F     one city a line (UTF-8)
  --keyword K         an industry keyword (repeatable)
  --keywords-file F   one keyword a line (UTF-8)
                      at most 100 typed cities and 100 keywords; neither may hold &quot;@@@&quot;
  --no-county         search districts only, not every county-level unit
  --dedup full|phone  de-duplicate by title, address and phones, or by phones
  --no-landline       keep only records with a mobile number
  --keep-no-contact   keep records without any phone number
  --exclude-title W   drop records whose title contains W (repeatable)
  --exclude-address W drop records whose address contains W (repeatable)
  --key K             a Tencent web-service key for this run (at least 10
                      characters); given more than once, the next key asks once
                      the daily quota of one is used up
  --pace MS           ask the service at most once every MS milliseconds per lane
                      (at least 200) instead of as [Pace] in app/app.ini says
  --out FILE          write the records of this run to FILE (.csv, .xlsx, .vcf, .txt,
                      or a map: .geojson, .kml); its folder must exist and be writable
  --merged-out FILE   write every business the store holds to FILE, one row each
                      (see merge), once the run has ended
  --report FILE.csv   write a report of every task of this run to FILE.csv (UTF-8):
                      how it ended, pages, records seen and accepted, why records
                      were turned away, the service&apos;s total and any limit reached
  --new               start this run although an interrupted one waits in the
                      folder (that one is given up); without it, collect refuses
                      to start then
  --reset-store       when ziv.db is not a usable store (damaged, not a database, of a
                      newer Torvane or of another program), move it aside under a dated
                      name (it is never deleted) and start a new one
  --data DIR          keep the store, the settings, the browser cache, the logs and
                      the division list in DIR (made when missing) instead of the
                      usual places; also for update
  --help              this text; --version: the version and the edition

Settings and service hosts come from app/app.ini of the working directory; the
records are also kept in ziv.db there; one Torvane at a time uses a folder. Progress
goes to standard error. Installed by the package manager, torvane-cli keeps all of
these in the user&apos;s data folder ($XDG_DATA_HOME/Torvane, ~/.local/share/Torvane)
instead, and its updates come from the package manager.
Exit codes: 0 the run completed, 5 it completed but some tasks ended by a service
error (listed in the summary), 1 a fatal error (the store, the settings file, the
output file, another Torvane in the folder), 2 bad arguments or a run that cannot
start, 4 a map site asked for a verification (a slider, a picture puzzle; the run
stays interrupted: complete it in the window or wait, then resume), 6 every Tencent
key has used up its daily quota (the run stays interrupted: add a key or wait for
0:00 China time, then resume), 130 interrupted
(everything accepted so far is kept and written), 129 the same after the terminal
closed (SIGHUP).

resume              continues the last interrupted run of this folder (the program
                    ended while it went on, or it was stopped with tasks left) with
                    its stored request: the tasks not yet ended, the one in progress
                    then first. --out and --report cover the whole run, before and
                    after the interruption. Exit 3 when there is no run to continue;
                    the other codes as for collect.

export              writes the records the store keeps to FILE (.csv, .xlsx, .vcf,
                    .txt, or a map: .geojson, .kml, which leave out the records
                    without coordinates), as the window&apos;s export does: every record,
                    or with --run the records of one run (latest: the newest);
                    --only-new only the records stored since the last export in that
                    format. Exit 0, or 1 when the store or the file cannot be used, 2
                    bad arguments.

merge               merges the records the store keeps into businesses (the same
                    business found by several map services, or kept twice by one)
                    and writes one row a business to FILE (.csv, .xlsx, .vcf, .txt,
                    .geojson, .kml): every source, mobile and landline, the fullest
                    address and the WGS-84 coordinates. Exit codes as for export.

plan                writes a run&apos;s tasks (the same tasks, in the same order, as a
                    collect of those options) into the shared queue at URL
                    (postgresql://user@host/database, or TORVANE_QUEUE; the password
                    from PGPASSWORD or ~/.pgpass) and prints the run&apos;s id.
worker              takes the tasks of its sources (every source without --source)
                    from the shared queue, one at a time, with the pace, keys and exit
                    codes of collect; its records go to the queue, each place once.
                    SIGINT/SIGTERM hand the held task back at once. It ends when no
                    task of its sources is pending or held; with --follow it waits
                    for new runs. Its own store is ziv-worker.db.
status              the shared queue&apos;s tasks pending, held, done and failed per
                    source, its records and its workers. export --queue writes the
                    shared records (of one run with --run).

update --check      prints the installed and the offered version and the files an
                    update would change; exit 0 when up to date, 10 when an update is
                    offered, 1 on an error. Update information that did not come over
                    https is reported with a warning.
update --install    runs the update as the update window does, without questions (each
                    is answered with its safe choice and printed), progress on standard
                    error; exit 0 only when every file was installed and verified, 1
                    otherwise. Installs only from update information fetched over https
                    with a checked certificate.
The update server is [Hosts] update of app/app.ini; [Update] caFile, maxFileBytes and
maxManifestBytes set its certificate authorities and the size limits. Only editions that
update themselves have updates.
</source>
        <translation>用法：torvane-cli collect --source SOURCE [选项]
      torvane-cli resume [--out FILE] [--report FILE.csv] [--key K] [--pace MS]
                         [--reset-store] [--data DIR]
      torvane-cli export --out FILE [--only-new] [--run latest|ID] [--data DIR]
      torvane-cli merge --out FILE [--data DIR]
      torvane-cli plan --queue URL --source SOURCE [采集选项]
      torvane-cli worker --queue URL [--source S] [--key K] [--name NAME] [--follow]
      torvane-cli status --queue URL [--run ID]
      torvane-cli export --queue URL [--run ID] --out FILE
      torvane-cli update --check | --install [--data DIR]

不开窗口采集商家信息，和点“%1”开始的采集一样。

  --source S          tencent、tianditu、amap、baidu、sogou、360 或 mapbar；重复给出
                      （或者写成 amap,baidu,...）时这些地图在一次采集里一起采集
  --tick NODE         勾选城市列表里的一项（省份如 %2、“%3”，或者一个城市），
                      和在城市对话框里点击一样
  --city C            一个城市，和在城市框里输入一行一样（可以重复）
  --cities-file F     每行一个城市（UTF-8）
  --keyword K         一个行业关键词（可以重复）
  --keywords-file F   每行一个关键词（UTF-8）
                      输入的城市和关键词各最多 100 个；都不能含有“@@@”
  --no-county         只搜索区，不搜索每个县级单位
  --dedup full|phone  按名称、地址和电话去重，或者只按电话去重
  --no-landline       只保留有手机号码的数据
  --keep-no-contact   保留没有任何电话的数据
  --exclude-title W   去掉名称含有 W 的数据（可以重复）
  --exclude-address W 去掉地址含有 W 的数据（可以重复）
  --key K             这次采集用的腾讯 WebService key（至少 10 个字符）；给出多个时，
                      一个 key 的每日调用量用完后由下一个接着采集
  --pace MS           每条通道最多每 MS 毫秒请求一次地图服务（至少 200），
                      代替 app/app.ini 里 [Pace] 的设置
  --out FILE          把这次采集的数据写入 FILE（.csv、.xlsx、.vcf、.txt，或者地图：
                      .geojson、.kml）；它所在的文件夹必须存在并且可以写入
  --merged-out FILE   采集结束后把数据文件里的每一家写入 FILE，一家一行（见 merge）
  --report FILE.csv   把这次采集每个任务的报告写入 FILE.csv（UTF-8）：
                      怎样结束、页数、看到和保存的数据、数据被排除的原因、
                      服务给出的总数和达到的上限
  --new               即使文件夹里有一次中断的采集也开始这次采集（放弃那一次）；
                      没有这个选项时 collect 不会开始
  --reset-store       ziv.db 不是可以使用的数据文件时（损坏、不是数据库、来自更新版本的
                      Torvane 或者另一个程序），把它改名保存（不会删除）并新建一个
  --data DIR          把数据文件、设置、浏览器缓存、日志和行政区划列表放在 DIR
                      （没有时会新建），而不是通常的位置；update 也适用
  --help              显示这段说明；--version：版本和版本类型

设置和服务地址来自工作目录的 app/app.ini；数据也保存在那里的 ziv.db 里；同一个文件夹
只能运行一个 Torvane。进度写到标准错误。用软件包管理器安装时，torvane-cli 把这些都放在
用户的数据文件夹（$XDG_DATA_HOME/Torvane、~/.local/share/Torvane），更新也来自软件包
管理器。
退出码：0 采集完成，5 采集完成但有任务因服务错误结束（列在总结里），1 严重错误（数据
文件、设置文件、输出文件、文件夹里的另一个 Torvane），2 参数错误或者采集无法开始，
4 地图网站要求验证（滑块、拼图；采集保持中断：在窗口里完成验证或者等一会儿，然后
resume），6 腾讯地图的每个 key 都已用完当天的调用量（采集保持中断：添加一个 key 或者
等到北京时间 0 点，然后 resume），130 被中断（到那时保存的数据都会保留并写出），129 终端关闭后同样（SIGHUP）。

resume              用保存的采集条件继续这个文件夹里最后一次中断的采集（采集进行中
                    程序结束了，或者还有任务时被停止）：还没有结束的任务，进行中的那个
                    先做。--out 和 --report 包括中断前后的整次采集。没有可以继续的采集
                    时退出码为 3；其余的和 collect 一样。

export              和窗口的导出一样，把数据文件保存的数据写入 FILE（.csv、.xlsx、.vcf、
                    .txt，或者地图：.geojson、.kml，不写没有坐标的数据）：全部数据，
                    或者用 --run 只写一次采集的数据（latest：最新的一次）；--only-new
                    只写这种格式上次导出以后保存的数据。退出码 0，数据文件或输出文件
                    无法使用时为 1，参数错误为 2。

merge               把数据文件保存的数据合并成商家（几个地图找到的同一家，或者一个地图
                    保存了两次的同一家），一家一行写入 FILE（.csv、.xlsx、.vcf、.txt、
                    .geojson、.kml）：所有数据源、手机和座机、最完整的地址和 WGS-84
                    坐标。退出码和 export 一样。

plan                把一次采集的任务（和用同样选项的 collect 一样的任务、一样的顺序）写入
                    URL（postgresql://用户@主机/数据库，或者 TORVANE_QUEUE；密码来自
                    PGPASSWORD 或 ~/.pgpass）的共享任务队列，并显示这次采集的编号。
worker              从共享任务队列一次领取一个它的数据源（没有 --source 时是所有数据源）的
                    任务，节奏、key 和退出码和 collect 一样；数据写入共享任务队列，每一家
                    只保存一次。SIGINT/SIGTERM 会立即把手上的任务退回。没有等待中或进行中
                    的任务时结束；用 --follow 时等待新的采集。它有自己的数据文件
                    ziv-worker.db。
status              共享任务队列每个数据源等待、进行中、完成和失败的任务，数据条数和
                    采集机。export --queue 写出共享的数据（用 --run 只写一次采集的）。

update --check      显示已安装的版本、提供的版本和更新会改动的文件；已经是最新时退出码
                    为 0，有更新时为 10，出错时为 1。不是通过 https 得到的更新信息会
                    给出警告。
update --install    和更新窗口一样进行更新，不提问（每个问题都选安全的回答并显示出来），
                    进度写到标准错误；只有每个文件都安装并校验过时退出码才为 0，否则为
                    1。只从通过 https 并且证书经过检查取得的更新信息安装。
更新服务器是 app/app.ini 的 [Hosts] update；[Update] caFile、maxFileBytes 和
maxManifestBytes 设置它的证书颁发机构和大小上限。只有自己更新的版本类型才有更新。
</translation>
    </message>
    <message>
        <source>worker needs --queue URL</source>
        <translation>worker 需要 --queue URL</translation>
    </message>
    <message>
        <source>--queue is for plan, worker, status and export</source>
        <translation>--queue 只用于 plan、worker、status 和 export</translation>
    </message>
    <message>
        <source>--follow and --name are for worker</source>
        <translation>--follow 和 --name 只用于 worker</translation>
    </message>
    <message>
        <source>the first argument must be the command &quot;collect&quot;, &quot;resume&quot;, &quot;export&quot;, &quot;merge&quot;, &quot;plan&quot;, &quot;worker&quot;, &quot;status&quot; or &quot;update&quot;</source>
        <translation>第一个参数必须是命令“collect”、“resume”、“export”、“merge”、“plan”、“worker”、“status”或“update”</translation>
    </message>
    <message>
        <source>--report FILE.csv of export is the report of a shared queue&apos;s run: it needs --queue and --run</source>
        <translation>export 的 --report FILE.csv 是共享任务队列里一次采集的报告：需要 --queue 和 --run</translation>
    </message>
</context>
<context>
    <name>CliRun</name>
    <message>
        <source>none</source>
        <translation>无</translation>
    </message>
    <message>
        <source>done %1 of %2</source>
        <translation>已完成 %1 / %2</translation>
    </message>
    <message>
        <source> | %1 records/min</source>
        <translation> | %1 条/分钟</translation>
    </message>
    <message>
        <source> | about %1 left</source>
        <translation> | 约剩 %1</translation>
    </message>
    <message>
        <source>service problems: %1, the last: %2</source>
        <translation>服务错误：%1 个，最后一个：%2</translation>
    </message>
    <message>
        <source>  ... and %1 more</source>
        <translation>  ……另有 %1 个</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>它是一个文件夹</translation>
    </message>
    <message>
        <source>no permission to read it</source>
        <translation>没有读取它的权限</translation>
    </message>
    <message>
        <source>it is not an INI file</source>
        <translation>它不是 INI 文件</translation>
    </message>
    <message>
        <source>torvane-cli: warning: %1 is no city of the division list: it is searched as typed</source>
        <translation>torvane-cli: 警告：%1 不是行政区划列表里的城市，将按输入的样子搜索</translation>
    </message>
    <message>
        <source>torvane-cli: no node &quot;%1&quot; in the city tree</source>
        <translation>torvane-cli: 城市列表里没有“%1”</translation>
    </message>
    <message>
        <source> (%1 without coordinates left out)</source>
        <translation>（另有 %1 个没有坐标，没有写入）</translation>
    </message>
</context>
<context>
    <name>ExportWriters</name>
    <message>
        <source>无法创建文件 %1：%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法写入文件 %1：%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法创建文件 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未知的导出格式</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 是一个文件夹</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件已存在：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件夹不存在：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>一个Excel文件最多容纳 %1 条数据</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>每个文件的数据条数必须是大于0的整数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法写入文件 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法在 %1 中找到可用的文件名</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不知道各数据源的坐标系，无法导出地图文件</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Files</name>
    <message>
        <source>%1 is not a file</source>
        <translation>%1 不是文件</translation>
    </message>
    <message>
        <source>the folder of %1 does not exist</source>
        <translation>%1 所在的文件夹不存在</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>it is not a file</source>
        <translation>它不是文件</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>无法打开 %1：%2</translation>
    </message>
</context>
<context>
    <name>Manifest</name>
    <message>
        <source>the update manifest is not valid XML: %1</source>
        <translation>更新信息不是有效的 XML：%1</translation>
    </message>
    <message>
        <source>the update manifest has no root element</source>
        <translation>更新信息没有根元素</translation>
    </message>
</context>
<context>
    <name>PasswordFile</name>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
</context>
<context>
    <name>PgConnection</name>
    <message>
        <source>the shared queue at %1 cannot be used: %2</source>
        <translation>%1 上的共享任务队列无法使用：%2</translation>
    </message>
    <message>
        <source>the shared queue at %1 refused a write: %2</source>
        <translation>%1 上的共享任务队列拒绝了写入：%2</translation>
    </message>
</context>
<context>
    <name>QueueAddress</name>
    <message>
        <source>the local server</source>
        <translation>本机的服务器</translation>
    </message>
    <message>
        <source>the queue&apos;s address must read postgresql://user@host/database</source>
        <translation>共享任务队列的地址必须写成 postgresql://用户@主机/数据库</translation>
    </message>
    <message>
        <source>the queue&apos;s address names no single database</source>
        <translation>共享任务队列的地址没有指明一个数据库</translation>
    </message>
</context>
<context>
    <name>RejectionReason</name>
    <message>
        <source>no contact</source>
        <translation>没有联系方式</translation>
    </message>
    <message>
        <source>Chinese in phone</source>
        <translation>电话含中文</translation>
    </message>
    <message>
        <source>no title</source>
        <translation>没有名称</translation>
    </message>
    <message>
        <source>title excluded</source>
        <translation>名称被排除</translation>
    </message>
    <message>
        <source>address excluded</source>
        <translation>地址被排除</translation>
    </message>
    <message>
        <source>landline only</source>
        <translation>只有固话</translation>
    </message>
    <message>
        <source>duplicate</source>
        <translation>重复</translation>
    </message>
</context>
<context>
    <name>SharedQueue</name>
    <message>
        <source>the shared queue at %1 belongs to a newer Torvane (tables of version %2, this one knows %3)</source>
        <translation>%1 上的共享任务队列属于更新版本的 Torvane（表的版本是 %2，本程序只认识 %3）</translation>
    </message>
</context>
<context>
    <name>SourceLabel</name>
    <message>
        <source>高德</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>360</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>百度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源C</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>搜狗</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源D</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>腾讯</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源E</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>图吧</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源F</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>天地图</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源G</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StoreError</name>
    <message>
        <source>磁盘已满，请腾出磁盘空间</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据文件不能写入，请检查数据文件和它所在文件夹的权限</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>磁盘读写出错，请检查磁盘</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据文件已损坏</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据文件正被另一个程序使用，请稍后再试</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据文件读写出错</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>StoreProblemText</name>
    <message>
        <source>the folder %1 is in use by another running Torvane; only one Torvane can use a folder at a time</source>
        <translation>文件夹 %1 正被另一个运行中的 Torvane 使用；同一个文件夹只能运行一个 Torvane</translation>
    </message>
    <message>
        <source>cannot write in the folder %1 (%2): run torvane-cli in a folder it can write to</source>
        <translation>无法写入文件夹 %1（%2）：请在可以写入的文件夹里运行 torvane-cli</translation>
    </message>
    <message>
        <source>the store %1 is a folder: move or rename it</source>
        <translation>数据文件 %1 是一个文件夹：请移走或改名</translation>
    </message>
    <message>
        <source>the store %1 is read-only: make it writable</source>
        <translation>数据文件 %1 是只读的：请让它可以写入</translation>
    </message>
    <message>
        <source>cannot read the store %1 (%2)</source>
        <translation>无法读取数据文件 %1（%2）</translation>
    </message>
    <message>
        <source>cannot write the store %1 (%2): check the free space and the permissions</source>
        <translation>无法写入数据文件 %1（%2）：请检查磁盘空间和权限</translation>
    </message>
    <message>
        <source>%1 is not a usable store (%2)</source>
        <translation>%1 不是可以使用的数据文件（%2）</translation>
    </message>
    <message>
        <source>%1 was written by a newer Torvane (%2): use that version</source>
        <translation>%1 来自更新版本的 Torvane（%2）：请使用那个版本</translation>
    </message>
    <message>
        <source>%1 is a database of another program (%2) and was left as it is</source>
        <translation>%1 是另一个程序的数据库（%2），没有改动它</translation>
    </message>
    <message>
        <source>; run again with --reset-store to move it aside under a dated name (it is not deleted) and start a new store</source>
        <translation>；用 --reset-store 再运行一次，可以把它改名保存（不会删除）并新建数据文件</translation>
    </message>
</context>
<context>
    <name>TaskPlanner</name>
    <message>
        <source>城市和关键词中不能有“%1”：%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入太多城市</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入太多关键词，超过了100个</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关键词太长，最多%1个字：%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法读取行政区划列表，不能按区县采集：%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateCommand</name>
    <message>
        <source>  %1% (%2 of %3 bytes)</source>
        <translation>  %1%（%2 / %3 字节）</translation>
    </message>
    <message>
        <source>-&gt; 否（torvane-cli 不会重试）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Torvane was installed by the package manager: its updates come from there (apt). Nothing was changed.</source>
        <translation>Torvane 是由软件包管理器安装的，更新也由软件包管理器（apt）提供。没有做任何改动。</translation>
    </message>
    <message>
        <source>torvane-cli: this edition (%1) has no updates: a newer version comes from where this one came from</source>
        <translation>torvane-cli：此发行版（%1）没有更新：新版本请从获得此发行版的地方获取</translation>
    </message>
    <message>
        <source>update information: %1</source>
        <translation>更新信息：%1</translation>
    </message>
    <message>
        <source>torvane-cli: the update information could not be read</source>
        <translation>torvane-cli：无法读取更新信息</translation>
    </message>
    <message>
        <source>installed version: %1</source>
        <translation>已安装的版本：%1</translation>
    </message>
    <message>
        <source>offered version: %1</source>
        <translation>提供的版本：%1</translation>
    </message>
    <message>
        <source>would change: %1</source>
        <translation>将会更改：%1</translation>
    </message>
    <message>
        <source>warning: %1 (the update information did not come over https with a checked certificate; nothing can be installed from it)</source>
        <translation>警告：%1（更新信息不是通过证书经过检查的 https 连接获取的，不能从中安装任何文件）</translation>
    </message>
    <message>
        <source>up to date</source>
        <translation>已是最新版本</translation>
    </message>
    <message>
        <source>installed %1 of %2 files</source>
        <translation>已安装 %1 个文件（共 %2 个）</translation>
    </message>
    <message>
        <source>%1 was replaced; the new version runs from its next start</source>
        <translation>%1 已被替换，新版本将在下次启动时运行</translation>
    </message>
    <message>
        <source>not started (start it yourself if needed): %1</source>
        <translation>未启动（如有需要请自行启动）：%1</translation>
    </message>
</context>
<context>
    <name>UpdateInstaller</name>
    <message>
        <source>更新信息不是通过安全连接获取的，已停止更新</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>下载已被用户中断</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>升级过程中出现如下错误：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>升级过程中出现如下错误：

%1

是否继续下载？</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在升级中，请勿使用软件。。。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新信息超过了 %1 字节的上限</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>启动项 %1 不在程序文件夹内</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件 %1 的安装位置不在程序文件夹内</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文件长度 %1 字节超过了 %2 字节的上限</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务器没有给出文件长度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务器上的文件已经改变，需要重新下载</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务器返回的数据超出了请求的范围（%1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务器不支持分段下载（HTTP %1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>服务器返回的数据段不符（%1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FTP 地址无效：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FTP 下载失败：%1：%2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在更新%1文件，请稍候。。。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>复制 %1 文件失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 文件没有校验码，且不是经 https 下载的，已拒绝安装</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>校验 %1 文件失败</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不可识别的地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在更新本地文件，请稍候。。。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法写入重新启动程序的脚本，请手动重新启动程序</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>更新本地文件完毕</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>恭喜您，程序已经升级到最新版本！</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>WebClient</name>
    <message>
        <source>请求超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>回答过大</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请求失败（HTTP %1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请求失败</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ZipArchive</name>
    <message>
        <source>%1 不是可以读取的 zip 压缩包</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 中有无法读取的条目</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 中的条目 %2 指向目标文件夹之外，已拒绝解压</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 中的条目 %2 是链接或特殊文件，已拒绝解压</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 中没有文件 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法在 %1 中解压</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法解压 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 解压后超过 %2 字节，已拒绝解压</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法替换 %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::AmapDriver</name>
    <message>
        <source>软件遇到异常</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高德地图：无法载入地图接口（%1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高德地图：区县查询没有回答（%1）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在采集：%1 %2 %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::BaiduDriver</name>
    <message>
        <source>百度地图：翻页超过 %1 秒没有结束，已停止</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>百度地图：%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::BrowserLane</name>
    <message>
        <source>连接被拒绝</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>找不到服务器</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>没有网络连接</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>端口不允许访问</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>网络错误 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>证书无效</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::CliRun</name>
    <message>
        <source>torvane-cli: warning: %1</source>
        <translation>torvane-cli: 警告：%1</translation>
    </message>
    <message>
        <source>torvane-cli: there is no interrupted run to continue in %1</source>
        <translation>torvane-cli: %1 里没有可以继续的中断采集</translation>
    </message>
    <message>
        <source>torvane-cli: there is an interrupted run of %1 started %2 (%3 of %4 tasks left): continue it with `torvane-cli resume`, or give it up with `collect --new`</source>
        <translation>torvane-cli: 有一次中断的%1采集，开始于 %2（%4 个任务中还剩 %3 个）：用 `torvane-cli resume` 继续它，或者用 `collect --new` 放弃它</translation>
    </message>
    <message>
        <source>torvane-cli: settings from %1</source>
        <translation>torvane-cli: 使用设置文件 %1</translation>
    </message>
    <message>
        <source>torvane-cli: cannot read the settings file %1 (%2): nothing was collected</source>
        <translation>torvane-cli: 无法读取设置文件 %1（%2）：没有采集任何数据</translation>
    </message>
    <message>
        <source>torvane-cli: moved the old store aside to %1 and started a new one</source>
        <translation>torvane-cli: 原来的数据文件已经改名保存为 %1，并新建了数据文件</translation>
    </message>
    <message>
        <source>torvane-cli: interrupted, stopping</source>
        <translation>torvane-cli: 收到中断信号，正在停止</translation>
    </message>
    <message>
        <source>torvane-cli: the Tencent source needs a key: give one with --key or set [B] qqKey in app/app.ini</source>
        <translation>torvane-cli: 腾讯数据源需要 key：用 --key 给出，或者在 app/app.ini 里设置 [B] qqKey</translation>
    </message>
    <message>
        <source>torvane-cli: the run did not start</source>
        <translation>torvane-cli: 采集没有开始</translation>
    </message>
    <message>
        <source>continuing the run of %1 started %2: %3 of %4 tasks left</source>
        <translation>继续开始于 %2 的%1采集：%4 个任务中还剩 %3 个</translation>
    </message>
    <message>
        <source>collecting from %1: %2 tasks</source>
        <translation>正在采集%1：%2 个任务</translation>
    </message>
    <message>
        <source>task %1 of %2: %3 %4 %5 | accepted %6 | rejected: %7 | %8</source>
        <translation>task %1 of %2: %3 %4 %5 | 已保存 %6 | 已排除：%7 | %8</translation>
    </message>
    <message>
        <source>done: %1 tasks, %2 records accepted in %3 s | rejected: %4 | %5 of %6 tasks done, %7 reached a limit or failed</source>
        <translation>采集结束：%1 个任务，%3 秒内保存了 %2 条数据 | 已排除：%4 | %6 个任务中完成了 %5 个，%7 个达到上限或失败</translation>
    </message>
    <message>
        <source>torvane-cli: the run stopped: </source>
        <translation>torvane-cli: 采集已停止：</translation>
    </message>
    <message>
        <source>torvane-cli: %1 of %2 tasks did not end: continue them with torvane-cli resume</source>
        <translation>torvane-cli: %2 个任务中有 %1 个没有结束：用 torvane-cli resume 继续它们</translation>
    </message>
    <message>
        <source>wrote the report of %1 tasks to %2</source>
        <translation>已把 %1 个任务的报告写入 %2</translation>
    </message>
    <message>
        <source>wrote %1 records to %2</source>
        <translation>已把 %1 条数据写入 %2</translation>
    </message>
    <message>
        <source>torvane-cli: cannot write %1: %2</source>
        <translation>torvane-cli: 无法写入 %1：%2</translation>
    </message>
    <message>
        <source>torvane-cli: cannot export to %1: %2</source>
        <translation>torvane-cli: 无法导出到 %1：%2</translation>
    </message>
    <message>
        <source>%1 tasks in a row found nothing</source>
        <translation>连续 %1 个任务没有找到任何数据</translation>
    </message>
    <message>
        <source>its page shows &quot;%1&quot;</source>
        <translation>它的网页显示“%1”</translation>
    </message>
    <message>
        <source>torvane-cli: %1 asks for a verification at the task %2 (%3). The run stops and stays interrupted: complete the verification in the window (torvane, &quot;%4&quot;) or wait a while, then continue with torvane-cli resume.</source>
        <translation>torvane-cli: %1在任务 %2 要求验证（%3）。采集停止并保持中断：请在窗口里完成验证（torvane，“%4”），或者等一会儿，然后用 torvane-cli resume 继续。</translation>
    </message>
    <message>
        <source>torvane-cli: every Tencent key has used up its daily quota (&quot;%1&quot;). The run stops and stays interrupted: add a key (--key, or [B] qqKey in app/app.ini) or wait for 0:00 China time (UTC+8), then continue with torvane-cli resume.</source>
        <translation>torvane-cli: 腾讯地图的每个key都已用完当天的调用量（“%1”）。采集停止并保持中断：请添加一个key（--key，或 app/app.ini 里的 [B] qqKey），或者等到北京时间0点，然后用 torvane-cli resume 继续。</translation>
    </message>
    <message>
        <source>torvane-cli: the other sources go on; the run stops once they are done</source>
        <translation>torvane-cli：其他地图继续采集，它们采集完以后采集停止</translation>
    </message>
    <message>
        <source>wrote %1 businesses to %2</source>
        <translation>已把 %1 家写入 %2</translation>
    </message>
    <message>
        <source>planned run %1 of %2 tasks in the shared queue at %3</source>
        <translation>已在 %3 的共享任务队列里安排第 %1 次采集，共 %2 个任务</translation>
    </message>
    <message>
        <source>%1: %2 pending, %3 held, %4 done, %5 failed</source>
        <translation>%1：%2 个等待，%3 个进行中，%4 个完成，%5 个失败</translation>
    </message>
    <message>
        <source>records: %1</source>
        <translation>数据：%1 条</translation>
    </message>
    <message>
        <source>worker %1 on %2 (%3): %4, last heard of %5 s ago</source>
        <translation>采集机 %1（%2，%3）：%4，%5 秒前报到</translation>
    </message>
    <message>
        <source>rate: %1 tasks a minute over the last ten minutes; about %2 minutes left</source>
        <translation>速度：最近十分钟每分钟完成 %1 个任务；大约还要 %2 分钟</translation>
    </message>
    <message>
        <source>rate: no task ended in the last ten minutes</source>
        <translation>速度：最近十分钟没有任务完成</translation>
    </message>
</context>
<context>
    <name>torvane::CliWorker</name>
    <message>
        <source>torvane-cli: the map site asks for a verification; the task goes back to the queue</source>
        <translation>torvane-cli：地图网站要求验证；任务退回共享任务队列</translation>
    </message>
    <message>
        <source>torvane-cli: every key has used up its daily quota; the task goes back to the queue</source>
        <translation>torvane-cli：所有 key 今天的调用量都已用完；任务退回共享任务队列</translation>
    </message>
    <message>
        <source>torvane-cli: interrupted, handing the task back</source>
        <translation>torvane-cli：已中断，任务退回共享任务队列</translation>
    </message>
    <message>
        <source>worker %1 takes tasks of %2 from the shared queue at %3</source>
        <translation>采集机 %1 从 %3 的共享任务队列领取%2的任务</translation>
    </message>
    <message>
        <source>every source</source>
        <translation>所有数据源</translation>
    </message>
    <message>
        <source>its sources</source>
        <translation>它的数据源</translation>
    </message>
    <message>
        <source>worker %1: no task is left; %2 tasks done here</source>
        <translation>采集机 %1：没有剩下的任务了；本机完成了 %2 个任务</translation>
    </message>
    <message>
        <source>task %1 of run %2: %3 %4 %5 (attempt %6)</source>
        <translation>第 %2 次采集的任务 %1：%3 %4 %5（第 %6 次尝试）</translation>
    </message>
    <message>
        <source>worker %1: task %2 was taken over; it is dropped here</source>
        <translation>采集机 %1：任务 %2 已被别的采集机接手，本机放弃它</translation>
    </message>
    <message>
        <source>worker %1: task %2 was taken over; what it found here is not kept</source>
        <translation>采集机 %1：任务 %2 已被别的采集机接手，本机找到的数据不保留</translation>
    </message>
</context>
<context>
    <name>torvane::CollectionSession</name>
    <message>
        <source>原来的数据文件已经改名保存为 %1，并新建了数据文件。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已保留上次采集的 %1 条数据：“导出数据”可以导出，“清空数据”可以删除。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据文件无法使用，不能开始采集。
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the store cannot be read</source>
        <translation>无法读取数据文件</translation>
    </message>
    <message>
        <source>there is no run %1</source>
        <translation>没有编号为 %1 的采集</translation>
    </message>
    <message>
        <source>there is no run yet</source>
        <translation>还没有任何采集</translation>
    </message>
    <message>
        <source>没有中断的采集任务</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>清空数据失败，数据没有改动：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>没有这个数据源：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法读取共享任务队列里的采集任务</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::Map360Driver</name>
    <message>
        <source>正在采集：%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::RecordIntake</name>
    <message>
        <source>无法保存数据：%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::RunController</name>
    <message>
        <source>采集已暂停：点击“继续采集”接着采集</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选择数据源</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法读取中断的采集任务</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>中断的采集任务已经全部完成</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>初始化城市</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已跳过无法识别的城市：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>初始化关键词</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选择城市或者输入城市</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请输入关键词</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法写入任务队列：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在采集</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法读取中断的采集任务：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1要求验证，采集已暂停：请点击“显示浏览器”，在页面中完成验证，然后点击“继续采集”</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在采集：%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已完成</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>采集已停止：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>已停止</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>腾讯地图的所有key今天都已用完</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>所选的地图一起采集要用 %1 个浏览器页面，超过了设置 [Run] maxBrowserLanes 允许的 %2 个：请少选几个地图</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::RunTasks</name>
    <message>
        <source>%1：无法打开网页（%2）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>正在采集：%1 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无法把任务重新排队，这些任务要在继续中断的采集时再做：%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::SogouDriver</name>
    <message>
        <source>搜狗地图：地图没有显示任务的城市（%1）</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::TencentDriver</name>
    <message>
        <source>腾讯地图：没有及时回答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>腾讯地图：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>腾讯地图：%1（状态 %2）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>腾讯地图：无法识别的回答</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::TiandituDriver</name>
    <message>
        <source>天地图：%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>天地图：无法识别的回答</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
