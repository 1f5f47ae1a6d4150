// The map page: every record with coordinates as a point, clustered where many are close,
// coloured by source, with a popup of the record on a click. The program hands the points over
// in batches (torvaneMap.add), filters them (torvaneMap.filter) and reads back what is shown
// (torvaneMap.shown). Nothing here comes from the internet but the tiles the settings name.
(function () {
'use strict';

var map, clusters, cityLayer, notice;
var points = [];          // every point handed over: [lat, lng, source, keyword, city, record]
var wanted = {source: '', keyword: '', city: ''};
var cities = {};          // city -> {lat, lng, n, marker}
var icons = {};           // colour -> icon
var palette = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
               '#17becf', '#7f7f7f', '#bcbd22'];
var sourceColours = {};   // source label -> colour
var pendingLoads = 0;

function say(text) {
  notice.textContent = text;
  notice.style.display = text ? 'block' : 'none';
}

function colourOf(source) {
  if (!(source in sourceColours))
    sourceColours[source] = palette[Object.keys(sourceColours).length % palette.length];
  return sourceColours[source];
}

function iconOf(colour) {
  if (!icons[colour])
    icons[colour] = L.divIcon({className: '', iconSize: [12, 12],
                               html: '<div class="point" style="width:10px;height:10px;background:' +
                                     colour + '"></div>'});
  return icons[colour];
}

function matches(p) {
  return (!wanted.source || p[2] === wanted.source) && (!wanted.keyword || p[3] === wanted.keyword) &&
         (!wanted.city || p[4] === wanted.city);
}

function markerOf(p) {
  var m = L.marker([p[0], p[1]], {icon: iconOf(colourOf(p[2]))});
  m.point = p;
  return m;
}

// The record a point stands for, as text: nothing of it is read as markup.
function popupOf(p) {
  var r = p[5], box = document.createElement('div');
  box.className = 'record';
  [['', r.title], ['电话：', r.phones], ['地址：', r.address], ['数据源：', p[2]],
   ['关键字：', p[3]]].forEach(function (line) {
    if (!line[1]) return;
    var e = document.createElement('p');
    if (line[0] === '') { e.style.fontWeight = 'bold'; e.textContent = line[1]; }
    else e.textContent = line[0] + line[1];
    box.appendChild(e);
  });
  return box;
}

function addToCities(p) {
  if (!p[4]) return;
  var c = cities[p[4]];
  if (!c) c = cities[p[4]] = {lat: 0, lng: 0, n: 0, marker: null};
  c.lat += p[0];
  c.lng += p[1];
  c.n += 1;
}

// Each city's name at the centre of its shown records.
function placeCityNames() {
  cityLayer.clearLayers();
  var shown = cities;
  if (wanted.source || wanted.keyword || wanted.city) {
    shown = {};
    points.forEach(function (p) {
      if (!matches(p) || !p[4]) return;
      var c = shown[p[4]] || (shown[p[4]] = {lat: 0, lng: 0, n: 0});
      c.lat += p[0]; c.lng += p[1]; c.n += 1;
    });
  }
  Object.keys(shown).forEach(function (name) {
    var c = shown[name];
    L.marker([c.lat / c.n, c.lng / c.n], {interactive: false, keyboard: false,
      icon: L.divIcon({className: 'city-name', html: '', iconSize: null})})
      .addTo(cityLayer).getElement().textContent = name;
  });
}

// Markers handed over in quick succession go to the clusters together: one bulk addition of
// many is much cheaper than many of a few.
var waiting = [], flushing = false;
function loaded(markers) {
  for (var i = 0; i < markers.length; ++i) waiting.push(markers[i]);
  if (flushing) return;
  flushing = true;
  pendingLoads += 1;
  setTimeout(function () {
    var all = waiting;
    waiting = [];
    flushing = false;
    if (all.length) clusters.addLayers(all);
    placeCityNames();
    pendingLoads -= 1;
  }, 0);
}

window.torvaneMap = {
  // options: {tiles: URL template or '', maxZoom}
  init: function (options) {
    notice = document.getElementById('notice');
    // The whole country at the smallest zoom; street level at the largest.
    map = L.map('map', {preferCanvas: true, minZoom: 3, maxZoom: options.maxZoom || 18})
            .setView([35, 105], 4);
    L.control.scale({imperial: false}).addTo(map);
    // Added in one go, not in chunks: a chunked addition goes on after a filter has emptied
    // the group, and the whole is faster.
    // From street level on every point stands alone: the clusters are worked out for the
    // zooms below it only, a third fewer than for every zoom.
    clusters = L.markerClusterGroup({removeOutsideVisibleBounds: true,
                                     disableClusteringAtZoom: 15});
    clusters.on('click', function (e) {
      if (e.layer && e.layer.point)
        L.popup().setLatLng(e.layer.getLatLng()).setContent(popupOf(e.layer.point)).openOn(map);
    });
    map.addLayer(clusters);
    cityLayer = L.layerGroup().addTo(map);
    if (options.tiles) {
      var failed = false;
      L.tileLayer(options.tiles, {maxZoom: options.maxZoom || 18})
        .on('tileerror', function () {
          if (!failed) say('底图加载不了（' + options.tiles + '）：只显示各点');
          failed = true;
        })
        .addTo(map);
    } else {
      say('没有设置底图（参数 [Map] tiles）：只显示各点');
    }
    return true;
  },
  // points: [[lat, lng, source, keyword, city, {title, phones, address}], ...]
  add: function (batch) {
    var markers = [];
    batch.forEach(function (p) {
      points.push(p);
      addToCities(p);
      if (matches(p)) markers.push(markerOf(p));
    });
    if (markers.length) loaded(markers);
    return points.length;
  },
  // The store was emptied: no point is left.
  clear: function () {
    points = [];
    cities = {};
    waiting = [];
    clusters.clearLayers();
    cityLayer.clearLayers();
    return true;
  },
  filter: function (source, keyword, city) {
    wanted = {source: source, keyword: keyword, city: city};
    clusters.clearLayers();
    waiting = []; // what an earlier filter chose and has not added yet is not shown either
    var markers = [];
    points.forEach(function (p) { if (matches(p)) markers.push(markerOf(p)); });
    if (markers.length) loaded(markers);
    else placeCityNames();
    return markers.length;
  },
  // Shows all shown points.
  fit: function () {
    var b = clusters.getBounds();
    if (b.isValid()) map.fitBounds(b.pad(0.1));
  },
  // How many points are on the map (every cluster counted as its points), whether every
  // batch handed over is in, and how many were handed over.
  shown: function () {
    return {markers: clusters.getLayers().length, settled: pendingLoads === 0,
            points: points.length};
  },
  markers: function () { return clusters.getLayers(); },
  notice: function () { return notice.style.display === 'none' ? '' : notice.textContent; },
  colours: function () { return sourceColours; }
};
})();
