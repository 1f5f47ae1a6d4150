<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AppSettings</name>
    <message>
        <source>它是一个文件夹</source>
        <translation>it is a folder</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>no permission to read it</translation>
    </message>
    <message>
        <source>文件格式不对</source>
        <translation>it is not in the format of a settings file</translation>
    </message>
    <message>
        <source>无法读取设置文件 %1（%2），各项设置按默认值使用</source>
        <translation>cannot read the settings file %1 (%2): the default settings are used</translation>
    </message>
</context>
<context>
    <name>BusinessMerge</name>
    <message>
        <source>合并结果无法更新：%1</source>
        <translation>The merge cannot be updated: %1</translation>
    </message>
    <message>
        <source>合并结果无法读取：%1</source>
        <translation>The merge cannot be read: %1</translation>
    </message>
</context>
<context>
    <name>CliMain</name>
    <message>
        <source>torvane-cli %1 (edition %2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: %1 must end in .csv, .xlsx, .vcf, .txt, .geojson or .kml</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CliOptions</name>
    <message>
        <source>cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not UTF-8 text: its lines are searched as they read, which is likely not what they say</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--data needs a value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update takes either --check or --install (and --data DIR)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--run takes &quot;latest&quot; or the number of a run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>export needs --out FILE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown source &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--dedup takes full or phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>unknown option &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--report must end in .csv</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--out and --report name the same file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--key must have at least %1 characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--source is required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>at least one --keyword (or --keywords-file) is required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>at least one --city, --cities-file or --tick is required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--pace takes a number of milliseconds</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>merge takes --out and --data: &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>merge needs --out FILE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>resume takes only --out, --merged-out, --report, --key, --pace, --data and --reset-store (the rest is the interrupted run&apos;s): &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--merged-out names the same file as --out or --report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>status takes --queue, --run and --data: &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>export takes --out, --only-new, --run, --queue and --data: &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--run takes the number of a run of a shared queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>status needs --queue URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--only-new is for the store of this folder, not a shared queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>plan needs --queue URL</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>worker needs --queue URL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--queue is for plan, worker, status and export</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--follow and --name are for worker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the first argument must be the command &quot;collect&quot;, &quot;resume&quot;, &quot;export&quot;, &quot;merge&quot;, &quot;plan&quot;, &quot;worker&quot;, &quot;status&quot; or &quot;update&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>--report FILE.csv of export is the report of a shared queue&apos;s run: it needs --queue and --run</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CliRun</name>
    <message>
        <source>none</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>done %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> | %1 records/min</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> | about %1 left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>service problems: %1, the last: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>  ... and %1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no permission to read it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not an INI file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: warning: %1 is no city of the division list: it is searched as typed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: no node &quot;%1&quot; in the city tree</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> (%1 without coordinates left out)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ExportWriters</name>
    <message>
        <source>无法创建文件 %1：%2</source>
        <translation>cannot create the file %1: %2</translation>
    </message>
    <message>
        <source>无法写入文件 %1：%2</source>
        <translation>cannot write the file %1: %2</translation>
    </message>
    <message>
        <source>无法创建文件 %1</source>
        <translation>cannot create the file %1</translation>
    </message>
    <message>
        <source>未知的导出格式</source>
        <translation>unknown export format</translation>
    </message>
    <message>
        <source>%1 是一个文件夹</source>
        <translation>%1 is a folder</translation>
    </message>
    <message>
        <source>文件已存在：%1</source>
        <translation>the file already exists: %1</translation>
    </message>
    <message>
        <source>文件夹不存在：%1</source>
        <translation>the folder does not exist: %1</translation>
    </message>
    <message>
        <source>一个Excel文件最多容纳 %1 条数据</source>
        <translation>an Excel file holds at most %1 records</translation>
    </message>
    <message>
        <source>每个文件的数据条数必须是大于0的整数</source>
        <translation>the number of records per file must be a whole number greater than 0</translation>
    </message>
    <message>
        <source>无法写入文件 %1</source>
        <translation>cannot write the file %1</translation>
    </message>
    <message>
        <source>无法在 %1 中找到可用的文件名</source>
        <translation>cannot find a free file name in %1</translation>
    </message>
    <message>
        <source>不知道各数据源的坐标系，无法导出地图文件</source>
        <translation>the coordinate systems of the sources are not known: cannot export a map file</translation>
    </message>
</context>
<context>
    <name>Files</name>
    <message>
        <source>%1 is not a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the folder of %1 does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not a file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Manifest</name>
    <message>
        <source>the update manifest is not valid XML: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the update manifest has no root element</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PasswordFile</name>
    <message>
        <source>cannot read %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PgConnection</name>
    <message>
        <source>the shared queue at %1 cannot be used: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the shared queue at %1 refused a write: %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QueueAddress</name>
    <message>
        <source>the local server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the queue&apos;s address must read postgresql://user@host/database</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the queue&apos;s address names no single database</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RejectionReason</name>
    <message>
        <source>no contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chinese in phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no title</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>title excluded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>address excluded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>landline only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>duplicate</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SharedQueue</name>
    <message>
        <source>the shared queue at %1 belongs to a newer Torvane (tables of version %2, this one knows %3)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SourceLabel</name>
    <message>
        <source>高德</source>
        <translation>AMap</translation>
    </message>
    <message>
        <source>数据源A</source>
        <translation>Source A</translation>
    </message>
    <message>
        <source>数据源1</source>
        <translation>Source 1</translation>
    </message>
    <message>
        <source>360</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数据源B</source>
        <translation>Source B</translation>
    </message>
    <message>
        <source>数据源4</source>
        <translation>Source 4</translation>
    </message>
    <message>
        <source>百度</source>
        <translation>Baidu</translation>
    </message>
    <message>
        <source>数据源C</source>
        <translation>Source C</translation>
    </message>
    <message>
        <source>数据源3</source>
        <translation>Source 3</translation>
    </message>
    <message>
        <source>搜狗</source>
        <translation>Sogou</translation>
    </message>
    <message>
        <source>数据源D</source>
        <translation>Source D</translation>
    </message>
    <message>
        <source>数据源5</source>
        <translation>Source 5</translation>
    </message>
    <message>
        <source>腾讯</source>
        <translation>Tencent</translation>
    </message>
    <message>
        <source>数据源E</source>
        <translation>Source E</translation>
    </message>
    <message>
        <source>图吧</source>
        <translation>Mapbar</translation>
    </message>
    <message>
        <source>数据源F</source>
        <translation>Source F</translation>
    </message>
    <message>
        <source>数据源6</source>
        <translation>Source 6</translation>
    </message>
    <message>
        <source>天地图</source>
        <translation>Tianditu</translation>
    </message>
    <message>
        <source>数据源G</source>
        <translation>Source G</translation>
    </message>
    <message>
        <source>数据源2</source>
        <translation>Source 2</translation>
    </message>
</context>
<context>
    <name>StoreError</name>
    <message>
        <source>磁盘已满，请腾出磁盘空间</source>
        <translation>the disk is full: make room on it</translation>
    </message>
    <message>
        <source>数据文件不能写入，请检查数据文件和它所在文件夹的权限</source>
        <translation>the store cannot be written: check the permissions of the store and its folder</translation>
    </message>
    <message>
        <source>磁盘读写出错，请检查磁盘</source>
        <translation>the disk failed to read or write: check the disk</translation>
    </message>
    <message>
        <source>数据文件已损坏</source>
        <translation>the store is damaged</translation>
    </message>
    <message>
        <source>数据文件正被另一个程序使用，请稍后再试</source>
        <translation>another program is using the store: try again later</translation>
    </message>
    <message>
        <source>数据文件读写出错</source>
        <translation>the store could not be read or written</translation>
    </message>
</context>
<context>
    <name>StoreProblemText</name>
    <message>
        <source>the folder %1 is in use by another running Torvane; only one Torvane can use a folder at a time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write in the folder %1 (%2): run torvane-cli in a folder it can write to</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the store %1 is a folder: move or rename it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the store %1 is read-only: make it writable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot read the store %1 (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cannot write the store %1 (%2): check the free space and the permissions</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a usable store (%2)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was written by a newer Torvane (%2): use that version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is a database of another program (%2) and was left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>; run again with --reset-store to move it aside under a dated name (it is not deleted) and start a new store</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TaskPlanner</name>
    <message>
        <source>城市和关键词中不能有“%1”：%2</source>
        <translation>cities and keywords cannot contain &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>输入太多城市</source>
        <translation>too many cities</translation>
    </message>
    <message>
        <source>输入太多关键词，超过了100个</source>
        <translation>too many keywords (more than 100)</translation>
    </message>
    <message>
        <source>关键词太长，最多%1个字：%2</source>
        <translation>keyword too long (at most %1 characters): %2</translation>
    </message>
    <message>
        <source>无法读取行政区划列表，不能按区县采集：%1</source>
        <translation>cannot read the division list, so districts cannot be searched: %1</translation>
    </message>
</context>
<context>
    <name>UpdateCommand</name>
    <message>
        <source>  %1% (%2 of %3 bytes)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>-&gt; 否（torvane-cli 不会重试）</source>
        <translation>-&gt; no (torvane-cli does not retry)</translation>
    </message>
    <message>
        <source>Torvane was installed by the package manager: its updates come from there (apt). Nothing was changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: this edition (%1) has no updates: a newer version comes from where this one came from</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>update information: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: the update information could not be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>installed version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>offered version: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>would change: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>warning: %1 (the update information did not come over https with a checked certificate; nothing can be installed from it)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>installed %1 of %2 files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 was replaced; the new version runs from its next start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not started (start it yourself if needed): %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateInstaller</name>
    <message>
        <source>更新信息不是通过安全连接获取的，已停止更新</source>
        <translation>the update information did not come over a secure connection: the update was stopped</translation>
    </message>
    <message>
        <source>下载已被用户中断</source>
        <translation>the download was interrupted by the user</translation>
    </message>
    <message>
        <source>升级过程中出现如下错误：%1</source>
        <translation>the update failed: %1</translation>
    </message>
    <message>
        <source>升级过程中出现如下错误：

%1

是否继续下载？</source>
        <translation>the update failed:

%1

go on with the download?</translation>
    </message>
    <message>
        <source>正在升级中，请勿使用软件。。。</source>
        <translation>updating, do not use the program meanwhile...</translation>
    </message>
    <message>
        <source>更新信息超过了 %1 字节的上限</source>
        <translation>the update information is larger than the limit of %1 bytes</translation>
    </message>
    <message>
        <source>启动项 %1 不在程序文件夹内</source>
        <translation>the program to start %1 is not in the program folder</translation>
    </message>
    <message>
        <source>文件 %1 的安装位置不在程序文件夹内</source>
        <translation>the file %1 would be installed outside the program folder</translation>
    </message>
    <message>
        <source>文件长度 %1 字节超过了 %2 字节的上限</source>
        <translation>the file is %1 bytes long, over the limit of %2 bytes</translation>
    </message>
    <message>
        <source>服务器没有给出文件长度</source>
        <translation>the server did not give the length of the file</translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation>cannot write %1</translation>
    </message>
    <message>
        <source>服务器上的文件已经改变，需要重新下载</source>
        <translation>the file on the server has changed and has to be downloaded again</translation>
    </message>
    <message>
        <source>服务器返回的数据超出了请求的范围（%1）</source>
        <translation>the server sent more than the requested range (%1)</translation>
    </message>
    <message>
        <source>服务器不支持分段下载（HTTP %1）</source>
        <translation>the server does not support downloads in parts (HTTP %1)</translation>
    </message>
    <message>
        <source>服务器返回的数据段不符（%1）</source>
        <translation>the server sent a part that does not match the request (%1)</translation>
    </message>
    <message>
        <source>FTP 地址无效：%1</source>
        <translation>invalid FTP address: %1</translation>
    </message>
    <message>
        <source>FTP 下载失败：%1：%2</source>
        <translation>FTP download failed: %1: %2</translation>
    </message>
    <message>
        <source>正在更新%1文件，请稍候。。。</source>
        <translation>updating the file %1, please wait...</translation>
    </message>
    <message>
        <source>复制 %1 文件失败</source>
        <translation>cannot copy the file %1</translation>
    </message>
    <message>
        <source>%1 文件没有校验码，且不是经 https 下载的，已拒绝安装</source>
        <translation>the file %1 has no check code and did not come over https: it was not installed</translation>
    </message>
    <message>
        <source>校验 %1 文件失败</source>
        <translation>the file %1 failed its check</translation>
    </message>
    <message>
        <source>不可识别的地址</source>
        <translation>unknown address</translation>
    </message>
    <message>
        <source>正在更新本地文件，请稍候。。。</source>
        <translation>updating the local files, please wait...</translation>
    </message>
    <message>
        <source>无法写入重新启动程序的脚本，请手动重新启动程序</source>
        <translation>cannot write the script that restarts the program: restart the program yourself</translation>
    </message>
    <message>
        <source>更新本地文件完毕</source>
        <translation>the local files are updated</translation>
    </message>
    <message>
        <source>恭喜您，程序已经升级到最新版本！</source>
        <translation>the program has been updated to the latest version</translation>
    </message>
</context>
<context>
    <name>WebClient</name>
    <message>
        <source>请求超时</source>
        <translation>request timed out</translation>
    </message>
    <message>
        <source>回答过大</source>
        <translation>answer too large</translation>
    </message>
    <message>
        <source>请求失败（HTTP %1）</source>
        <translation>request failed (HTTP %1)</translation>
    </message>
    <message>
        <source>请求失败</source>
        <translation>request failed</translation>
    </message>
</context>
<context>
    <name>ZipArchive</name>
    <message>
        <source>%1 不是可以读取的 zip 压缩包</source>
        <translation>%1 is not a zip archive that can be read</translation>
    </message>
    <message>
        <source>%1 中有无法读取的条目</source>
        <translation>%1 has an entry that cannot be read</translation>
    </message>
    <message>
        <source>%1 中的条目 %2 指向目标文件夹之外，已拒绝解压</source>
        <translation>the entry %2 of %1 points outside the target folder: nothing was unpacked</translation>
    </message>
    <message>
        <source>%1 中的条目 %2 是链接或特殊文件，已拒绝解压</source>
        <translation>the entry %2 of %1 is a link or a special file: nothing was unpacked</translation>
    </message>
    <message>
        <source>%1 中没有文件 %2</source>
        <translation>%1 holds no file %2</translation>
    </message>
    <message>
        <source>无法在 %1 中解压</source>
        <translation>cannot unpack in %1</translation>
    </message>
    <message>
        <source>无法解压 %1</source>
        <translation>cannot unpack %1</translation>
    </message>
    <message>
        <source>%1 解压后超过 %2 字节，已拒绝解压</source>
        <translation>%1 unpacks to more than %2 bytes: nothing was unpacked</translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation>cannot write %1</translation>
    </message>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation>cannot create the folder %1</translation>
    </message>
    <message>
        <source>无法替换 %1</source>
        <translation>cannot replace %1</translation>
    </message>
</context>
<context>
    <name>torvane::AmapDriver</name>
    <message>
        <source>软件遇到异常</source>
        <translation>the program met an unexpected error</translation>
    </message>
    <message>
        <source>高德地图：无法载入地图接口（%1）</source>
        <translation>AMap: cannot load the map API (%1)</translation>
    </message>
    <message>
        <source>高德地图：区县查询没有回答（%1）</source>
        <translation>AMap: no answer to the district query (%1)</translation>
    </message>
    <message>
        <source>正在采集：%1 %2 %3</source>
        <translation>collecting: %1 %2 %3</translation>
    </message>
</context>
<context>
    <name>torvane::BaiduDriver</name>
    <message>
        <source>百度地图：翻页超过 %1 秒没有结束，已停止</source>
        <translation>Baidu: paging went on for more than %1 seconds and was stopped</translation>
    </message>
    <message>
        <source>百度地图：%1</source>
        <translation>Baidu: %1</translation>
    </message>
</context>
<context>
    <name>torvane::BrowserLane</name>
    <message>
        <source>连接被拒绝</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>找不到服务器</source>
        <translation>server not found</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
    <message>
        <source>没有网络连接</source>
        <translation>no network connection</translation>
    </message>
    <message>
        <source>端口不允许访问</source>
        <translation>port not allowed</translation>
    </message>
    <message>
        <source>网络错误 %1</source>
        <translation>network error %1</translation>
    </message>
    <message>
        <source>证书无效</source>
        <translation>invalid certificate</translation>
    </message>
</context>
<context>
    <name>torvane::CliRun</name>
    <message>
        <source>torvane-cli: warning: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: there is no interrupted run to continue in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: there is an interrupted run of %1 started %2 (%3 of %4 tasks left): continue it with `torvane-cli resume`, or give it up with `collect --new`</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: settings from %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: cannot read the settings file %1 (%2): nothing was collected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: moved the old store aside to %1 and started a new one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: interrupted, stopping</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: the Tencent source needs a key: give one with --key or set [B] qqKey in app/app.ini</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: the run did not start</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>continuing the run of %1 started %2: %3 of %4 tasks left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>collecting from %1: %2 tasks</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>task %1 of %2: %3 %4 %5 | accepted %6 | rejected: %7 | %8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>done: %1 tasks, %2 records accepted in %3 s | rejected: %4 | %5 of %6 tasks done, %7 reached a limit or failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: the run stopped: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: %1 of %2 tasks did not end: continue them with torvane-cli resume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrote the report of %1 tasks to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrote %1 records to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: cannot export to %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 tasks in a row found nothing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its page shows &quot;%1&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: %1 asks for a verification at the task %2 (%3). The run stops and stays interrupted: complete the verification in the window (torvane, &quot;%4&quot;) or wait a while, then continue with torvane-cli resume.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: every Tencent key has used up its daily quota (&quot;%1&quot;). The run stops and stays interrupted: add a key (--key, or [B] qqKey in app/app.ini) or wait for 0:00 China time (UTC+8), then continue with torvane-cli resume.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: the other sources go on; the run stops once they are done</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>wrote %1 businesses to %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>planned run %1 of %2 tasks in the shared queue at %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 pending, %3 held, %4 done, %5 failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>records: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>worker %1 on %2 (%3): %4, last heard of %5 s ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>rate: %1 tasks a minute over the last ten minutes; about %2 minutes left</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>rate: no task ended in the last ten minutes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::CliWorker</name>
    <message>
        <source>torvane-cli: the map site asks for a verification; the task goes back to the queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: every key has used up its daily quota; the task goes back to the queue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>torvane-cli: interrupted, handing the task back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>worker %1 takes tasks of %2 from the shared queue at %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>every source</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its sources</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>worker %1: no task is left; %2 tasks done here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>task %1 of run %2: %3 %4 %5 (attempt %6)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>worker %1: task %2 was taken over; it is dropped here</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>worker %1: task %2 was taken over; what it found here is not kept</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>torvane::CollectionSession</name>
    <message>
        <source>原来的数据文件已经改名保存为 %1，并新建了数据文件。</source>
        <translation>the old data file was renamed to %1 and a new data file was made</translation>
    </message>
    <message>
        <source>已保留上次采集的 %1 条数据：“导出数据”可以导出，“清空数据”可以删除。</source>
        <translation>%1 records of the last collection were kept: use &quot;导出数据&quot; in the window to export them, &quot;清空数据&quot; to delete them</translation>
    </message>
    <message>
        <source>数据文件无法使用，不能开始采集。
%1</source>
        <translation>the data file cannot be used: no collection can start
%1</translation>
    </message>
    <message>
        <source>the store cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is no run %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is no run yet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>没有中断的采集任务</source>
        <translation>there is no interrupted collection</translation>
    </message>
    <message>
        <source>清空数据失败，数据没有改动：%1</source>
        <translation>the data could not be cleared and was left unchanged: %1</translation>
    </message>
    <message>
        <source>没有这个数据源：%1</source>
        <translation>There is no source %1</translation>
    </message>
    <message>
        <source>无法读取共享任务队列里的采集任务</source>
        <translation>The run of the shared queue cannot be read</translation>
    </message>
</context>
<context>
    <name>torvane::Map360Driver</name>
    <message>
        <source>正在采集：%1 %2</source>
        <translation>collecting: %1 %2</translation>
    </message>
</context>
<context>
    <name>torvane::RecordIntake</name>
    <message>
        <source>无法保存数据：%1</source>
        <translation>cannot save the data: %1</translation>
    </message>
</context>
<context>
    <name>torvane::RunController</name>
    <message>
        <source>采集已暂停：点击“继续采集”接着采集</source>
        <translation>the run is paused: click &quot;继续采集&quot; to go on</translation>
    </message>
    <message>
        <source>请选择数据源</source>
        <translation>choose a source</translation>
    </message>
    <message>
        <source>无法读取中断的采集任务</source>
        <translation>cannot read the interrupted run</translation>
    </message>
    <message>
        <source>中断的采集任务已经全部完成</source>
        <translation>every task of the interrupted run is done</translation>
    </message>
    <message>
        <source>初始化城市</source>
        <translation>reading the cities</translation>
    </message>
    <message>
        <source>已跳过无法识别的城市：%1</source>
        <translation>skipped unrecognized cities: %1</translation>
    </message>
    <message>
        <source>初始化关键词</source>
        <translation>reading the keywords</translation>
    </message>
    <message>
        <source>请选择城市或者输入城市</source>
        <translation>choose a city or enter one</translation>
    </message>
    <message>
        <source>请输入关键词</source>
        <translation>enter a keyword</translation>
    </message>
    <message>
        <source>无法写入任务队列：%1</source>
        <translation>cannot write the task queue: %1</translation>
    </message>
    <message>
        <source>正在采集</source>
        <translation>collecting</translation>
    </message>
    <message>
        <source>无法读取中断的采集任务：%1</source>
        <translation>cannot read the interrupted run: %1</translation>
    </message>
    <message>
        <source>%1要求验证，采集已暂停：请点击“显示浏览器”，在页面中完成验证，然后点击“继续采集”</source>
        <translation>%1 asks for a verification and the run is paused: click &quot;显示浏览器&quot;, complete the verification on the page, then click &quot;继续采集&quot;</translation>
    </message>
    <message>
        <source>正在采集：%1 %2</source>
        <translation>collecting: %1 %2</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>采集已停止：%1</source>
        <translation>the run stopped: %1</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>腾讯地图的所有key今天都已用完</source>
        <translation>Tencent: every key has used up today&apos;s quota</translation>
    </message>
    <message>
        <source>所选的地图一起采集要用 %1 个浏览器页面，超过了设置 [Run] maxBrowserLanes 允许的 %2 个：请少选几个地图</source>
        <translation>the sources chosen need %1 browser pages together, more than the %2 that the setting [Run] maxBrowserLanes allows: choose fewer sources</translation>
    </message>
</context>
<context>
    <name>torvane::RunTasks</name>
    <message>
        <source>%1：无法打开网页（%2）</source>
        <translation>%1: cannot open the page (%2)</translation>
    </message>
    <message>
        <source>正在采集：%1 %2</source>
        <translation>collecting: %1 %2</translation>
    </message>
    <message>
        <source>无法把任务重新排队，这些任务要在继续中断的采集时再做：%1</source>
        <translation>cannot queue the tasks again; they are done when the interrupted run is continued: %1</translation>
    </message>
</context>
<context>
    <name>torvane::SogouDriver</name>
    <message>
        <source>搜狗地图：地图没有显示任务的城市（%1）</source>
        <translation>Sogou: the map did not show the task&apos;s city (%1)</translation>
    </message>
</context>
<context>
    <name>torvane::TencentDriver</name>
    <message>
        <source>腾讯地图：没有及时回答</source>
        <translation>Tencent: no answer in time</translation>
    </message>
    <message>
        <source>腾讯地图：%1</source>
        <translation>Tencent: %1</translation>
    </message>
    <message>
        <source>腾讯地图：%1（状态 %2）</source>
        <translation>Tencent: %1 (status %2)</translation>
    </message>
    <message>
        <source>腾讯地图：无法识别的回答</source>
        <translation>Tencent: unrecognized answer</translation>
    </message>
</context>
<context>
    <name>torvane::TiandituDriver</name>
    <message>
        <source>天地图：%1</source>
        <translation>Tianditu: %1</translation>
    </message>
    <message>
        <source>天地图：无法识别的回答</source>
        <translation>Tianditu: unrecognized answer</translation>
    </message>
</context>
</TS>
